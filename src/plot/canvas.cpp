// The one file that speaks Cairo.
#include "src/plot/canvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "src/text/replacing_file.hpp"

namespace melodrome::plot {

namespace {

// One family serves both Cairo's measuring and the SVG's font-family attribute, so SVG text is
// measured in the family it asks for.
constexpr const char* kFont = "DejaVu Sans";

// Each channel is clamped to 0..1 and rounded to a byte in two hex digits; alpha is left out. For
// example, {0.16, 0.38, 0.72} gives 41, 97, 184, which is "#2961b8".
std::string svg_colour(Colour c) {
  const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

// Only a colour with alpha below 1 gets the attribute, with three significant digits and a leading
// space: alpha 0.5 gives ` fill-opacity="0.5"`. An opaque colour adds nothing.
std::string svg_opacity(std::string_view attribute, Colour c) {
  return c.a < 1.0 ? fmt::format(" {}=\"{:.3g}\"", attribute, c.a) : std::string();
}

// Escapes the four characters that would end a double-quoted attribute or open markup. Every other
// byte, multibyte UTF-8 included, passes through unchanged.
std::string svg_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string svg_points(std::span<const Point> points) {
  std::string out;
  // Pairs are written with two decimals, and a space comes before every pair but the first: (1,2)
  // and (3.456,4) give "1.00,2.00 3.46,4.00".
  for (const Point& p : points) out += fmt::format("{}{:.2f},{:.2f}", out.empty() ? "" : " ", p.x, p.y);
  return out;
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  // This is the write callback for cairo_surface_write_to_png_stream. closure is the std::string
  // that finish passes in, each chunk is appended to it, and the callback always reports success.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// State is held behind a pointer, so canvas.hpp names no Cairo type. format picks which branch of
// every drawing method runs: for SVG, markup is appended to svg; for PNG, Cairo draws through cr
// onto surface.
struct Canvas::State {
  Format format = Format::Png;
  int width = 0;
  int height = 0;
  // The PNG's pixels; for an SVG a one-pixel surface that only measures text.
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::string svg;

  ~State() {
    // The context is released before the surface it draws on, and null pointers are skipped.
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
  }

  // Each Cairo branch calls this before it fills or strokes, since cr keeps the last source set.
  void source(Colour c) const { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

  // text_width calls this through a const State. The const covers only the pointer, so the Cairo
  // context behind cr still changes.
  void font(double size, bool bold) const {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
  }

  void path(std::span<const Point> points) const {
    // A new path keeps leftovers from an earlier call out. A line_to with no current point acts as
    // a move, so the first point needs no move_to.
    cairo_new_path(cr);
    for (const Point& p : points) cairo_line_to(cr, p.x, p.y);
  }
};

// Sizes below 1 are raised to 1. PNG gets a full ARGB32 image painted white. SVG gets a 1x1 image,
// kept so cr can measure text, and its markup opens with a header and a white background rectangle
// that finish closes.
std::expected<Canvas, PlotError> Canvas::create(Format format, int width, int height) {
  // Cairo keeps the fonts it found (and the font patterns behind them) for
  // the rest of the process; handing them back when it ends, after the last
  // picture, keeps a leak check's report to real leaks.
  struct FontsReleasedAtExit {
    ~FontsReleasedAtExit() { cairo_debug_reset_static_data(); }
  };
  // A function-local static, built on the first create; its destructor runs among the static
  // destructors at process exit.
  static const FontsReleasedAtExit release;
  auto state = std::make_unique<State>();
  state->format = format;
  state->width = std::max(width, 1);
  state->height = std::max(height, 1);
  state->surface = format == Format::Png
                       ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, state->width, state->height)
                       : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  state->cr = cairo_create(state->surface);
  // When the surface cannot be made, cr carries an error status instead of being null. State's
  // destructor frees both on this return.
  if (const cairo_status_t status = cairo_status(state->cr); status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(DrawFailed{cairo_status_to_string(status)});
  }
  if (format == Format::Png) {
    cairo_set_source_rgb(state->cr, 1, 1, 1);
    cairo_paint(state->cr);
  } else {
    // The viewBox equals the size, so one user unit is one pixel and the drawing methods'
    // coordinates mean the same in both formats.
    state->svg = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\" "
        "font-family=\"{2}\">\n"
        "<rect x=\"0\" y=\"0\" width=\"{0}\" height=\"{1}\" fill=\"#ffffff\"/>\n",
        state->width, state->height, kFont);
  }
  return Canvas(std::move(state));
}

Canvas::Canvas(std::unique_ptr<State> state) : state_(std::move(state)) {}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

int Canvas::width() const { return state_->width; }
int Canvas::height() const { return state_->height; }

void Canvas::fill_rect(double x, double y, double w, double h, Colour colour) {
  State& s = *state_;
  // Each drawing method has two branches: for SVG it appends one element and returns; for PNG it
  // draws with Cairo.
  if (s.format == Format::Svg) {
    s.svg += fmt::format("<rect x=\"{:.2f}\" y=\"{:.2f}\" width=\"{:.2f}\" height=\"{:.2f}\" fill=\"{}\"{}/>\n", x, y,
                         w, h, svg_colour(colour), svg_opacity("fill-opacity", colour));
    return;
  }
  s.source(colour);
  cairo_rectangle(s.cr, x, y, w, h);
  cairo_fill(s.cr);
}

void Canvas::stroke_rect(double x, double y, double w, double h, Colour colour, double line_width) {
  State& s = *state_;
  if (s.format == Format::Svg) {
    s.svg += fmt::format(
        "<rect x=\"{:.2f}\" y=\"{:.2f}\" width=\"{:.2f}\" height=\"{:.2f}\" fill=\"none\" stroke=\"{}\" "
        "stroke-width=\"{:.2f}\"{}/>\n",
        x, y, w, h, svg_colour(colour), line_width, svg_opacity("stroke-opacity", colour));
    return;
  }
  s.source(colour);
  cairo_set_line_width(s.cr, line_width);
  cairo_rectangle(s.cr, x, y, w, h);
  cairo_stroke(s.cr);
}

void Canvas::line(Point from, Point to, Colour colour, double line_width, bool dashed) {
  State& s = *state_;
  if (s.format == Format::Svg) {
    s.svg += fmt::format(
        "<line x1=\"{:.2f}\" y1=\"{:.2f}\" x2=\"{:.2f}\" y2=\"{:.2f}\" stroke=\"{}\" stroke-width=\"{:.2f}\"{}{}/>\n",
        from.x, from.y, to.x, to.y, svg_colour(colour), line_width, svg_opacity("stroke-opacity", colour),
        dashed ? " stroke-dasharray=\"4 4\"" : "");
    return;
  }
  s.source(colour);
  cairo_set_line_width(s.cr, line_width);
  const double dash = 4.0;
  // One dash length of 4 gives equal 4-px on and off runs, matching the SVG's "4 4"; a count of 0
  // turns dashing off.
  cairo_set_dash(s.cr, &dash, dashed ? 1 : 0, 0.0);
  cairo_move_to(s.cr, from.x, from.y);
  cairo_line_to(s.cr, to.x, to.y);
  cairo_stroke(s.cr);
  // cr keeps the dash for later strokes, and stroke_rect and polyline set none, so it is cleared
  // here.
  cairo_set_dash(s.cr, nullptr, 0, 0.0);
}

void Canvas::polyline(std::span<const Point> points, Colour colour, double line_width) {
  // Fewer than two points draw nothing in either format.
  if (points.size() < 2) return;
  State& s = *state_;
  if (s.format == Format::Svg) {
    s.svg += fmt::format("<polyline points=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"{:.2f}\"{}/>\n",
                         svg_points(points), svg_colour(colour), line_width, svg_opacity("stroke-opacity", colour));
    return;
  }
  s.source(colour);
  cairo_set_line_width(s.cr, line_width);
  // Round joins; the setting stays on cr for later strokes.
  cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
  s.path(points);
  cairo_stroke(s.cr);
}

void Canvas::fill_polygon(std::span<const Point> points, Colour colour) {
  // Fewer than three points enclose no area, so nothing is drawn.
  if (points.size() < 3) return;
  State& s = *state_;
  if (s.format == Format::Svg) {
    s.svg += fmt::format("<polygon points=\"{}\" fill=\"{}\"{}/>\n", svg_points(points), svg_colour(colour),
                         svg_opacity("fill-opacity", colour));
    return;
  }
  s.source(colour);
  s.path(points);
  // Closing the path joins the last point to the first; the SVG polygon closes itself.
  cairo_close_path(s.cr);
  cairo_fill(s.cr);
}

void Canvas::dot(Point centre, double radius, Colour colour) {
  State& s = *state_;
  if (s.format == Format::Svg) {
    s.svg += fmt::format("<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"{:.2f}\" fill=\"{}\"{}/>\n", centre.x, centre.y,
                         radius, svg_colour(colour), svg_opacity("fill-opacity", colour));
    return;
  }
  s.source(colour);
  // Without a fresh path, cairo_arc would draw a line from the current point to the circle's
  // start.
  cairo_new_path(s.cr);
  cairo_arc(s.cr, centre.x, centre.y, radius, 0.0, 2.0 * M_PI);
  cairo_fill(s.cr);
}

void Canvas::text(Point at, std::string_view text, double size, Colour colour, Align align, bool bold) {
  // Empty text draws nothing.
  if (text.empty()) return;
  State& s = *state_;
  if (s.format == Format::Svg) {
    const char* anchor = align == Align::Left ? "start" : align == Align::Centre ? "middle" : "end";
    s.svg += fmt::format("<text x=\"{:.2f}\" y=\"{:.2f}\" font-size=\"{:.1f}\" text-anchor=\"{}\" fill=\"{}\"{}{}>{}</text>\n",
                         at.x, at.y, size, anchor, svg_colour(colour), svg_opacity("fill-opacity", colour),
                         bold ? " font-weight=\"bold\"" : "", svg_escape(text));
    return;
  }
  const double width = text_width(text, size, bold);
  // Cairo draws from the left end of the baseline, so the start is moved left by the whole advance
  // or half of it. For example, width 40 centred at x 100 starts at 80.
  const double x = align == Align::Left ? at.x : align == Align::Centre ? at.x - width / 2.0 : at.x - width;
  s.font(size, bold);
  s.source(colour);
  cairo_move_to(s.cr, x, at.y);
  // cairo_show_text needs a NUL-terminated string, which a string_view need not be.
  const std::string owned(text);
  cairo_show_text(s.cr, owned.c_str());
  // Clears the current point that show_text leaves, so a later path does not start from it.
  cairo_new_path(s.cr);
}

double Canvas::text_width(std::string_view text, double size, bool bold) const {
  const State& s = *state_;
  s.font(size, bold);
  const std::string owned(text);
  cairo_text_extents_t extents;
  cairo_text_extents(s.cr, owned.c_str(), &extents);
  // The pen's advance, not the ink's bounding box. SVG canvases measure too, through their 1x1
  // surface.
  return extents.x_advance;
}

std::expected<std::string, PlotError> Canvas::finish() {
  State& s = *state_;
  // A Cairo error status stays on cr once set, so a failure in any earlier drawing call is
  // reported here.
  if (const cairo_status_t status = cairo_status(s.cr); status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(DrawFailed{cairo_status_to_string(status)});
  }
  // The closing tag goes on a copy, so svg itself is left unchanged.
  if (s.format == Format::Svg) return s.svg + "</svg>\n";
  std::string png;
  // Flushing completes pending drawing on the surface before its pixels are encoded.
  cairo_surface_flush(s.surface);
  if (const cairo_status_t status = cairo_surface_write_to_png_stream(s.surface, append_bytes, &png);
      status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(DrawFailed{cairo_status_to_string(status)});
  }
  return png;
}

std::expected<void, PlotError> write_file(const std::string& path, std::string_view bytes) {
  // A failure in create or commit passes its message on as the reason. A short write gets a fixed
  // reason instead.
  auto file = text::ReplacingFile::create(path);
  if (!file) return std::unexpected(WriteFile{path, file.error().message()});
  if (std::fwrite(bytes.data(), 1, bytes.size(), file->get()) != bytes.size()) {
    return std::unexpected(WriteFile{path, "cannot write the file"});
  }
  if (auto replaced = file->commit(); !replaced) return std::unexpected(WriteFile{path, replaced.error().message()});
  return {};
}

}  // namespace melodrome::plot
