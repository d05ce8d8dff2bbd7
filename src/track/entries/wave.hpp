#pragma once
/// Drawn waves: one cycle of a waveform given as vertices joined by shaped
/// segments, written as `## <name>` blocks under `# Waves`.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/text/parse_error.hpp"
#include "src/song/curve.hpp"
#include "src/song/renames.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

struct Wave {
  /// In written order: x is the fraction of the cycle, within 0..1 and never
  /// decreasing; y is the wave's value there. There may be no points at all.
  std::vector<song::WavePoint> points;

  /// Reads the body lines of one block, numbered from 1 with blank lines
  /// counted: one vertex per non-blank line. The first failing line is
  /// reported at its block line.
  static std::expected<Wave, text::ParseError> parse(std::span<const std::string_view> lines);

  friend bool operator==(const Wave&, const Wave&) = default;
};

/// A wave names no other entry, so an aliased import changes nothing in it.
inline void rename_references(Wave&, const song::Renames&) {}

/// One vertex line, "<x> <y> [curve]" (curve "ease" when left out), after the
/// point `previous` of the same block. Messages: "wave vertex needs '<x> <y>'
/// plus an optional curve", "invalid number for wave x: '...'" (or wave y),
/// "wave x must be within 0..=1" (NaN included), "wave vertices must run in
/// non-decreasing x" and the unknown-curve message. Equal x values are allowed.
Parsed<song::WavePoint> parse_wave_point(const std::optional<song::WavePoint>& previous, std::string_view text,
                                         std::size_t line);

}  // namespace melodrome::track
