#pragma once
/// Subtitle tracks: timed texts (lyrics, captions) on a song's beat grid, one
/// "<beat> [text]" per line. Carried for interactive playback; the export does
/// not read them.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/text/parse_error.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

struct Subtitle {
  std::string text;  ///< possibly empty
  float beat = 0.0f;

  friend bool operator==(const Subtitle&, const Subtitle&) = default;
};

struct SubtitleTrack {
  /// Sorted by beat in the IEEE total order; equal beats keep their line order.
  std::vector<Subtitle> subtitles;

  /// A failure is reported whole: "line 2: invalid number for subtitle beat: 'x'".
  static std::expected<SubtitleTrack, text::ParseError> parse(std::span<const std::string_view> lines);

  friend bool operator==(const SubtitleTrack&, const SubtitleTrack&) = default;
};

/// One trimmed, non-empty line: the beat before the first white space, the
/// text after it, trimmed (inner spacing kept).
Parsed<Subtitle> parse_subtitle_line(std::string_view line, std::size_t number);

}  // namespace melodrome::track
