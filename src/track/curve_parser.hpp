#pragma once
/// Curve keywords and the text form of point lists.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "src/text/text.hpp"
#include "src/song/curve.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// "linear", "ease-in", "ease-out" or "ease", case-sensitive; otherwise
/// "unknown curve '{}' (expected linear, ease-in, ease-out or ease)".
Parsed<song::Curve> parse_curve(std::string_view token, std::size_t line);

/// The curve keyword of an optional clause: consumed and returned when the next
/// token is one of the four keywords; otherwise nothing is consumed.
std::optional<song::Curve> curve_token(text::TokenStream& tokens);

/// Comma-separated points "<x> <y> [curve]" in written order, the curve "ease"
/// when left out. Neither the range nor the order of x is checked.
Parsed<std::vector<song::WavePoint>> parse_wave_points(std::string_view text, std::size_t line);

}  // namespace melodrome::track
