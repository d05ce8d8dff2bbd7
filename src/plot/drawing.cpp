/*
 * Small helpers the pictures share: a repeating list of colours, axis steps of 1, 2 or 5 times a
 * power of ten and the ticks built on them, short number text, and cutting a label down to the
 * pixels it has. fit_text measures through the Canvas, so its cuts follow that canvas's font.
 * ticks fills the caller's vector and returns a view of it, so the view is valid only while that
 * vector is left unchanged.
 */
#include "src/plot/drawing.hpp"

#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace melodrome::plot {

// The index wraps modulo eight, so lane 9 gets the same colour as lane 1. Each colour keeps the
// default alpha of 1.
Colour palette(std::size_t n) {
  static constexpr std::array<Colour, 8> kColours{{{0.16, 0.38, 0.72},
                                                   {0.85, 0.42, 0.1},
                                                   {0.2, 0.6, 0.3},
                                                   {0.62, 0.25, 0.62},
                                                   {0.75, 0.2, 0.25},
                                                   {0.1, 0.55, 0.6},
                                                   {0.55, 0.45, 0.15},
                                                   {0.35, 0.35, 0.8}}};
  return kColours[n % kColours.size()];
}

double nice_step(double least) {
  // Zero, negative, NaN and infinite inputs all give a step of 1.
  if (!(least > 0.0) || !std::isfinite(least)) return 1.0;
  // For example, least 0.3 gives power 0.1, and the loop tries 0.1, 0.2 and then 0.5, which is
  // returned; least 7 gives power 1 and returns 10.
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= least) return m * power;
  }
  return 10.0 * power;
}

std::string short_number(double value) {
  if (value == 0.0) return "0";  // no "-0"
  // Between 1000 and 1e9 the whole number is printed, so 1500 reads "1500" and not "1.5e+03".
  // Other values get three significant digits.
  if (std::fabs(value) >= 1000.0 && std::fabs(value) < 1e9) return fmt::format("{:.0f}", value);
  return fmt::format("{:.3g}", value);
}

std::string fit_text(const Canvas& canvas, std::string_view text, double size, double room, bool bold) {
  if (canvas.text_width(text, size, bold) <= room) return std::string(text);
  // Each step moves the cut back one byte, then over UTF-8 continuation bytes (10xxxxxx) to the
  // lead byte, so a character is never split. Each shorter start is measured together with its
  // ellipsis.
  std::size_t end = text.size();
  while (end > 0) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    std::string cut = std::string(text.substr(0, end)) + "…";
    // When only the bare ellipsis fits (end 0), the result is empty rather than a lone "…".
    if (canvas.text_width(cut, size, bold) <= room) return end == 0 ? std::string() : cut;
  }
  return {};
}

std::span<const double> ticks(double low, double high, double pixels, double least_pixels, std::vector<double>& out) {
  out.clear();
  if (!(high > low) || !(pixels > 0.0)) return out;
  // The step is the span of data that least_pixels covers, rounded up to a nice step. For example,
  // 0..10 over 500 px with 60 px gives 1.2, so the step is 2 and the ticks are 0, 2, …, 10.
  const double step = nice_step((high - low) * least_pixels / pixels);
  // The small tolerance keeps a last tick that rounding puts a hair above high. The cap of 1000
  // ticks bounds the loop.
  for (double k = std::ceil(low / step); k * step <= high + step * 1e-9 && out.size() < 1000; k += 1.0) {
    out.push_back(k * step);
  }
  return out;
}

}  // namespace melodrome::plot
