#pragma once
/// A picture drawn from a few primitives, finished as PNG or SVG bytes. The
/// PNG is painted by Cairo; the SVG is written element by element, so its
/// texts stay searchable text and the same picture always gives the same
/// bytes. Both measure text with the same font.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "src/plot/plot_error.hpp"

namespace melodrome::plot {

enum class Format { Png, Svg };

struct Colour {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;
};

struct Point {
  double x = 0.0;
  double y = 0.0;
};

enum class Align { Left, Centre, Right };

class Canvas {
 public:
  /// A white picture of `width` x `height` pixels (each at least 1).
  static std::expected<Canvas, PlotError> create(Format format, int width, int height);
  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;
  ~Canvas();

  int width() const;
  int height() const;

  void fill_rect(double x, double y, double w, double h, Colour colour);
  void stroke_rect(double x, double y, double w, double h, Colour colour, double line_width = 1.0);
  /// A line; with `dashed`, in dashes of 4 pixels.
  void line(Point from, Point to, Colour colour, double line_width = 1.0, bool dashed = false);
  void polyline(std::span<const Point> points, Colour colour, double line_width = 1.0);
  void fill_polygon(std::span<const Point> points, Colour colour);
  void dot(Point centre, double radius, Colour colour);
  /// Text whose baseline starts (Left), is centred (Centre) or ends (Right)
  /// at `at`.
  void text(Point at, std::string_view text, double size, Colour colour, Align align = Align::Left,
            bool bold = false);
  /// The advance of `text` at `size`, in pixels.
  double text_width(std::string_view text, double size, bool bold = false) const;

  /// The picture's file bytes.
  std::expected<std::string, PlotError> finish();

 private:
  struct State;
  explicit Canvas(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Writes `bytes` to `path` through a temporary file beside it renamed into
/// place, so a failure leaves no half picture and an earlier file as it was.
std::expected<void, PlotError> write_file(const std::string& path, std::string_view bytes);

}  // namespace melodrome::plot
