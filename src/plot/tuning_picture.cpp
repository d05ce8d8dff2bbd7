/*
 * Draws a tuning, looked up by name in the document's bank, against twelve equal steps of 100
 * cents on one shared axis of cents. It then lists each step's ratio, its cents and its distance
 * from the nearest 100-cent step. The canvas height grows with the list's rows, up to 64 rows of
 * four. An unknown name returns UnknownTuning.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/render/document_bank.hpp"
#include "src/plot/drawing.hpp"
#include "src/plot/plot.hpp"

namespace melodrome::plot {

namespace {

constexpr double kRowLabels = 110.0;
constexpr double kLabelRows = 3;  // labels alternate rows so close steps stay legible

// Ratio to cents: 2 gives 1200 and 1.5 gives about 702.
double cents(double ratio) { return 1200.0 * std::log2(ratio); }

}  // namespace

std::expected<std::string, PlotError> tuning_picture(const track::SongProgram& program, std::string_view name,
                                                     const PictureOptions& options) {
  const render::DocumentBank bank(program.document.sections);
  const song::Tuning* tuning = bank.tuning(name);
  if (tuning == nullptr) return std::unexpected(UnknownTuning{std::string(name)});

  // A non-positive or non-finite period falls back to 1200 cents.
  const double period = tuning->period > 0.0f && std::isfinite(tuning->period) ? cents(tuning->period) : 1200.0;
  // The axis always covers at least an octave. A period of 3, about 1902 cents, widens it.
  const double span = std::max({period, 1200.0, 1.0});
  const int width = std::clamp(options.width, kMinWidth, kMaxWidth);
  // The list has four columns. At most 64 rows count towards the height, matching the 256 steps
  // listed below.
  const double list_rows = std::ceil(static_cast<double>(tuning->ratios.size()) / 4.0);
  const double list_top = kHeader + 210;
  const int height = static_cast<int>(list_top + std::min(list_rows, 64.0) * 15 + 30);
  auto canvas = Canvas::create(options.format, width, height);
  if (!canvas) return std::unexpected(canvas.error());
  Canvas& c = *canvas;
  c.text({kMargin, 24}, fit_text(c, "tuning " + std::string(name), 17, width - 2 * kMargin, true), 17, kInk,
         Align::Left, true);
  c.text({kMargin, 42},
         fmt::format("{} steps per period of {} ({:.1f} cents)", tuning->ratios.size(), short_number(tuning->period),
                     period),
         11, kMuted);

  const double left = kRowLabels;
  const double plot_w = width - left - kMargin - 20;
  const auto x_at = [&](double c_) { return left + std::clamp(c_ / span, 0.0, 1.0) * plot_w; };
  const double equal_y = kHeader + 40;
  const double tuning_y = kHeader + 110;

  // Twelve equal steps above, the tuning's steps below, on one line of cents.
  c.text({kMargin, equal_y + 4}, "12 equal", 11, kMuted, Align::Left, true);
  c.text({kMargin, tuning_y + 4}, std::string(fit_text(c, std::string(name), 11, left - kMargin - 6, true)), 11, kInk,
         Align::Left, true);
  c.line({left, equal_y}, {left + plot_w, equal_y}, kGrid, 2.0);
  c.line({left, tuning_y}, {left + plot_w, tuning_y}, kGrid, 2.0);
  // A tick every 100 cents up to the span, with a dashed guide down to the tuning's line. The 1e-6
  // tolerance keeps a tick that falls exactly on the span.
  for (int k = 0; k * 100.0 <= span + 1e-6; ++k) {
    const double x = x_at(k * 100.0);
    c.line({x, equal_y - 8}, {x, equal_y + 8}, kMuted, 1.5);
    c.line({x, equal_y + 8}, {x, tuning_y - 8}, kGrid, 1.0, true);
    c.text({x, equal_y - 12}, fmt::format("{}", k * 100), 9, kMuted, Align::Centre);
  }
  // The period is marked only when it is not the octave, which already falls on a 100-cent tick.
  if (period != 1200.0) {
    const double x = x_at(period);
    c.line({x, equal_y + 10}, {x, tuning_y + 10}, kJump, 1.2, true);
    c.text({x + 3, tuning_y + 22}, "period", 9, kJump);
  }
  // A huge equal tuning would draw millions of ticks on a line of pixels.
  const std::size_t shown = std::min<std::size_t>(tuning->ratios.size(), 4096);
  std::vector<double> steps;
  for (std::size_t i = 0; i < shown; ++i) {
    const float ratio = tuning->ratios[i];
    // A non-positive or non-finite ratio is placed at 0 cents.
    const double value = ratio > 0.0f && std::isfinite(ratio) ? cents(ratio) : 0.0;
    steps.push_back(value);
    const double x = x_at(value);
    const Colour colour = palette(0);
    c.line({x, tuning_y - 10}, {x, tuning_y + 10}, colour, 2.0);
    const double row = static_cast<double>(i % static_cast<std::size_t>(kLabelRows));
    const double y = tuning_y + 26 + row * 13;
    // Beyond 96 steps the labels are skipped, but each tick is still drawn and its cents are still
    // recorded for the list.
    if (shown > 96) continue;
    c.line({x, tuning_y + 10}, {x, y - 9}, Colour{colour.r, colour.g, colour.b, 0.35});
    c.text({x, y}, fmt::format("{}: {:.0f}", i, value), 9, kInk, Align::Centre);
  }

  // Every step with its cents and its distance from the nearest equal step.
  c.text({kMargin, list_top - 8}, "step  ratio  cents  (from the nearest of 12 equal)", 11, kInk, Align::Left, true);
  const double column = (width - 2 * kMargin) / 4.0;
  for (std::size_t i = 0; i < steps.size() && i < 256; ++i) {
    const double x = kMargin + static_cast<double>(i % 4) * column;
    const double y = list_top + 10 + static_cast<double>(i / 4) * 15;
    // The distance to the nearest multiple of 100 cents: 386.3 gives 386.3 − 400 = −13.7.
    const double off = steps[i] - 100.0 * std::round(steps[i] / 100.0);
    c.text({x, y},
           fit_text(c, fmt::format("{:>3}  {:.6g}  {:.1f}  ({:+.1f})", i, tuning->ratios[i], steps[i], off), 10,
                    column - 8),
           10, kInk);
  }
  // The steps past the first 256 are counted here instead of listed.
  if (tuning->ratios.size() > 256) {
    c.text({kMargin, height - 12.0}, fmt::format("… and {} more steps", tuning->ratios.size() - 256), 10, kMuted);
  }
  return c.finish();
}

}  // namespace melodrome::plot
