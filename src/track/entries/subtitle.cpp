/*
 * Parses a subtitle block. Each line passed by `read_block_lines` goes through
 * `parse_subtitle_line`. The resulting entries are then stably sorted by beat, and the first bad
 * line fails the whole block.
 */
#include "src/track/entries/subtitle.hpp"

#include <algorithm>

#include "src/text/text.hpp"
#include "src/song/float_order.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

Parsed<Subtitle> parse_subtitle_line(std::string_view line, std::size_t number) {
  std::string_view beat_text = line;
  std::string_view text;
  // Without white space the whole line is the beat and the text stays empty: "4" gives
  // `Subtitle{"", 4}`.
  if (const auto split = text::split_once_whitespace(line)) {
    beat_text = split->first;
    text = text::trim(split->second);
  }
  const auto beat = parse_float(beat_text, "subtitle beat", number);
  if (!beat) return fail(beat.error());
  return Subtitle{std::string(text), *beat};
}

std::expected<SubtitleTrack, text::ParseError> SubtitleTrack::parse(std::span<const std::string_view> lines) {
  SubtitleTrack track;
  const auto read = read_block_lines(lines, [&](std::string_view text, std::size_t line) -> Parsed<void> {
    auto subtitle = parse_subtitle_line(text, line);
    if (!subtitle) return fail(std::move(subtitle.error()));
    track.subtitles.push_back(std::move(*subtitle));
    return {};
  });
  // Sorting happens only once every line has parsed.
  if (!read) return fail(whole_error(read.error().error));
  // A stable sort keeps equal beats in line order. The total order also gives NaN beats a fixed
  // place instead of breaking the comparison.
  std::stable_sort(track.subtitles.begin(), track.subtitles.end(),
                   [](const Subtitle& a, const Subtitle& b) { return song::total_order_less(a.beat, b.beat); });
  return track;
}

}  // namespace melodrome::track
