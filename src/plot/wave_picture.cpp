/*
 * Draws a wave, looked up by name in the document's bank, as the synthesiser samples it: 1000
 * points over one cycle, joined back to the start. The vertical range always covers −1 to 1 and
 * widens to any sampled value or vertex beyond it. Gridlines come from ticks on both axes, then
 * the curve, then a dot and a label for each vertex giving its position and the curve of the
 * segment that leaves it.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/render/document_bank.hpp"
#include "src/plot/drawing.hpp"
#include "src/plot/plot.hpp"
#include "src/synth/drawn_wave.hpp"

namespace melodrome::plot {

namespace {

constexpr double kPlot = 300.0;
constexpr int kWaveSamples = 1000;

// Only the three preset curves are named; any other curve is reported as "ease".
std::string curve_name(song::Curve curve) {
  if (curve == song::Curve::linear()) return "linear";
  if (curve == song::Curve::ease_in_only()) return "ease-in";
  if (curve == song::Curve::ease_out_only()) return "ease-out";
  return "ease";
}

}  // namespace

std::expected<std::string, PlotError> wave_picture(const track::SongProgram& program, std::string_view name,
                                                   const PictureOptions& options) {
  const render::DocumentBank bank(program.document.sections);
  const track::Wave* wave = bank.wave(name);
  if (wave == nullptr) return std::unexpected(render::RenderError{render::UnknownWave{std::string(name)}});

  const int width = std::clamp(options.width, kMinWidth, kMaxWidth);
  const int height = static_cast<int>(kHeader + kPlot + 60);
  auto canvas = Canvas::create(options.format, width, height);
  if (!canvas) return std::unexpected(canvas.error());
  Canvas& c = *canvas;
  c.text({kMargin, 24}, fit_text(c, "wave " + std::string(name), 17, width - 2 * kMargin, true), 17, kInk, Align::Left,
         true);
  c.text({kMargin, 42},
         fmt::format("{} vertices; one cycle, joined from the last vertex to the first", wave->points.size()), 11,
         kMuted);

  // The cycle as the synthesiser samples it, and where the values reach.
  std::vector<float> values(kWaveSamples);
  // Starting from −1 and 1 keeps a quiet wave at its true scale, and ensures high − low ≥ 2 so py
  // never divides by zero.
  double low = -1.0;
  double high = 1.0;
  for (int i = 0; i < kWaveSamples; ++i) {
    const float v = synth::sample_wave_at(wave->points, static_cast<float>(i) / kWaveSamples);
    // A non-finite sample is drawn at 0.
    values[static_cast<std::size_t>(i)] = std::isfinite(v) ? v : 0.0f;
    low = std::min(low, static_cast<double>(values[static_cast<std::size_t>(i)]));
    high = std::max(high, static_cast<double>(values[static_cast<std::size_t>(i)]));
  }
  // Vertices widen the range too, so every finite dot stays inside the plot.
  for (const song::WavePoint& p : wave->points) {
    if (std::isfinite(p.y))
      low = std::min(low, static_cast<double>(p.y)), high = std::max(high, static_cast<double>(p.y));
  }
  const double left = kMargin + 30;
  const double plot_w = width - left - kMargin;
  const double top = kHeader + 14;
  const auto px = [&](double x) { return left + x * plot_w; };
  // high maps to the top of the plot and low to the bottom.
  const auto py = [&](double y) { return top + (high - y) / (high - low) * kPlot; };
  c.fill_rect(left, top, plot_w, kPlot, kPanelFill);
  std::vector<double> marks;
  for (const double y : ticks(low, high, kPlot, 40, marks)) {
    // The zero line is drawn darker than the other gridlines.
    c.line({left, py(y)}, {left + plot_w, py(y)}, y == 0.0 ? kMuted : kGrid);
    c.text({left - 4, py(y) + 4}, short_number(y), 9, kMuted, Align::Right);
  }
  for (const double x : ticks(0.0, 1.0, plot_w, 60, marks)) {
    c.line({px(x), top}, {px(x), top + kPlot}, kGrid);
    c.text({px(x), top + kPlot + 14}, short_number(x), 9, kMuted, Align::Centre);
  }
  c.text({left + plot_w, top + kPlot + 30}, "fraction of the cycle", 10, kMuted, Align::Right);
  std::vector<Point> line;
  for (int i = 0; i < kWaveSamples; ++i)
    line.push_back({px(static_cast<double>(i) / kWaveSamples), py(values[static_cast<std::size_t>(i)])});
  line.push_back({px(1.0), py(values[0])});  // the cycle starts again
  c.polyline(line, kAccent, 2.0);
  for (std::size_t i = 0; i < wave->points.size(); ++i) {
    const song::WavePoint& p = wave->points[i];
    // Only y is checked, and a vertex whose y is not finite gets no dot or label.
    if (!std::isfinite(p.y)) continue;
    const Point at{px(p.x), py(p.y)};
    c.dot(at, 4.0, Colour{0.85, 0.42, 0.1});
    // The curve shapes the segment to the next vertex (from the last, the
    // one that wraps round to the first).
    const std::string label = fmt::format("({}, {}) {}", short_number(p.x), short_number(p.y),
                                          wave->points.size() > 1 ? curve_name(p.curve) : std::string());
    // A dot in the upper half takes its label below it, and one past 0.85 of the cycle is
    // right-aligned to its left, so labels stay inside the plot.
    const bool above = static_cast<double>(p.y) >= (high + low) / 2;
    const bool near_end = p.x > 0.85f;
    c.text({at.x + (near_end ? -6 : 6), at.y + (above ? 14 : -7)}, label, 9, kInk,
           near_end ? Align::Right : Align::Left);
  }
  return c.finish();
}

}  // namespace melodrome::plot
