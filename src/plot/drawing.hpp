#pragma once
/// What the pictures share: margins, colours, tick steps, and fitting a label into
/// the room it has.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/plot/canvas.hpp"

namespace melodrome::plot {

/// Room around every picture, and the band at its top that holds the title.
inline constexpr double kMargin = 16.0;
inline constexpr double kHeader = 52.0;

inline constexpr Colour kInk{0.13, 0.13, 0.15};
inline constexpr Colour kMuted{0.45, 0.45, 0.5};
inline constexpr Colour kGrid{0.85, 0.86, 0.88};
inline constexpr Colour kPanelFill{0.965, 0.97, 0.975};
inline constexpr Colour kMarker{0.1, 0.5, 0.25};
inline constexpr Colour kJump{0.8, 0.15, 0.15};
inline constexpr Colour kAccent{0.16, 0.38, 0.72};

/// The colour of the n-th lane or harmonic; the list repeats.
Colour palette(std::size_t n);

/// The smallest of 1, 2, 5 times a power of ten that is at least `least`.
double nice_step(double least);

/// A number as short as it reads well: "0.55", "-2", "1e+03".
std::string short_number(double value);

/// `text`, or its longest start that fits `room` pixels followed by "…"
/// (cut between characters, never inside one); empty when nothing fits.
std::string fit_text(const Canvas& canvas, std::string_view text, double size, double room, bool bold = false);

/// Tick positions of a linear axis over `low`..`high` with at least
/// `least_pixels` between them on an axis `pixels` long.
std::span<const double> ticks(double low, double high, double pixels, double least_pixels, std::vector<double>& out);

}  // namespace melodrome::plot
