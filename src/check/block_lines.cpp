#include "src/check/block_lines.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>

#include "src/song/float_order.hpp"
#include "src/text/text.hpp"
#include "src/track/layer_lines.hpp"

namespace melodrome::check {

namespace {

/// The first keyword of a directive line ("@tempo 120" gives "tempo").
std::string_view directive_keyword(std::string_view text) {
  const auto parts = text::split_once_whitespace(text);
  std::string_view keyword = parts ? parts->first : text;
  if (keyword.starts_with('@')) keyword.remove_prefix(1);
  return keyword;
}

}  // namespace

LayerLines read_layer_lines(const Source& doc, std::size_t header_line) {
  LayerLines lines;
  const auto [first, end] = doc.block_range(header_line);
  std::vector<std::pair<std::uint32_t, std::size_t>> starts;
  for (std::size_t n = first; n < end; ++n) {
    const std::string_view raw = doc.line(n);
    const std::string_view text = text::trim(raw);
    if (text.empty()) continue;
    if (text.front() == '@') {
      for (const std::string_view directive : track::split_directives(text)) {
        const std::string_view keyword = track::split_directive(directive).keyword;
        if (keyword == "tuning") lines.tuning = n;
        if (keyword == "volume") lines.volume = n;
        if (keyword == "effect") lines.effects.push_back(n);
      }
      continue;
    }
    if (track::is_indented(raw)) continue;
    const track::TrackLineKind kind = track::track_line_kind(text);
    if (kind == track::TrackLineKind::Motif) {
      lines.motifs.push_back(n);
    } else if (kind == track::TrackLineKind::Subtrack) {
      lines.subtracks.push_back(n);
    } else {
      // The parser sorts notes by start; reading each start again gives
      // the same order for the lines.
      const auto item = track::parse_track_line(text, n);
      const float start = item ? std::get<song::Note>(*item).start : 0.0f;
      starts.emplace_back(song::total_order_key(start), n);
    }
  }
  std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, n] : starts) lines.sorted_notes.push_back(n);
  return lines;
}

SongLines read_song_lines(const Source& doc, std::size_t header_line) {
  SongLines lines;
  const auto [first, end] = doc.block_range(header_line);
  for (std::size_t n = first; n < end; ++n) {
    const std::string_view text = text::trim(doc.line(n));
    if (text.empty()) continue;
    const std::string_view keyword = directive_keyword(text);
    if (keyword == "layer") lines.layers.push_back(n);
    if (keyword == "jump") lines.jumps.push_back(n);
    if (keyword == "jump-at") lines.jump_ats.push_back(n);
    if (keyword == "stinger") lines.stingers.push_back(n);
    if (keyword == "tempo") lines.tempo = n;
    if (keyword == "volume") lines.volume = n;
  }
  return lines;
}

SoundLines read_sound_lines(const Source& doc, std::size_t header_line) {
  SoundLines lines;
  const auto [first, end] = doc.block_range(header_line);
  for (std::size_t n = first; n < end; ++n) {
    const std::string_view text = text::trim(doc.line(n));
    if (text.empty()) continue;
    if (text.front() != '@') {
      lines.harmonics.push_back(n);
      continue;
    }
    const std::string_view keyword = directive_keyword(text);
    if (keyword == "vibrato") lines.vibrato = n;
    if (keyword == "tremolo") lines.tremolo = n;
    if (keyword == "voice") lines.voice = n;
    if (keyword == "sample") lines.samples.push_back(n);
  }
  return lines;
}

std::vector<std::size_t> read_motif_note_lines(const Source& doc, std::size_t header_line) {
  std::vector<std::size_t> lines;
  const auto [first, end] = doc.block_range(header_line);
  for (std::size_t n = first; n < end; ++n) {
    const std::string_view raw = doc.line(n);
    if (!track::is_indented(raw) && !text::is_blank(raw)) lines.push_back(n);
  }
  return lines;
}

}  // namespace melodrome::check
