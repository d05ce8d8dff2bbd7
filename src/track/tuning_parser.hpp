#pragma once
/// The grammar of a tuning block: "equal <n>", "period <ratio>" and lines of
/// step ratios.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "src/text/parse_error.hpp"
#include "src/song/tuning.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// A ratio written as a number ("1.5") or a fraction ("3/2", split at the
/// first '/'). "invalid number for {}: '{}'" with the label "ratio", "ratio
/// numerator" or "ratio denominator"; "ratio has zero denominator".
Parsed<float> parse_ratio(std::string_view token, std::size_t line);

/// Reads the body lines of one `## <name>` block under `# Tunings`, numbered
/// from 1 with blank lines counted, and normalises the result. "equal <n>"
/// replaces everything written so far by n equal steps; "period <ratio>" sets
/// the period; any other line appends each of its tokens as a ratio. The first
/// failing line is reported at its block line.
std::expected<song::Tuning, text::ParseError> parse_tuning(std::span<const std::string_view> lines);

}  // namespace melodrome::track
