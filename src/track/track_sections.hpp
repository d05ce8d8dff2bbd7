#pragma once
/// The nine section kinds of a track document, and the whole-document checks
/// run before a document is rendered.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "src/text/document.hpp"
#include "src/text/section_list.hpp"
#include "src/song/song.hpp"
#include "src/song/sound.hpp"
#include "src/song/tuning.hpp"
#include "src/track/entries/layer.hpp"
#include "src/track/entries/motif.hpp"
#include "src/track/entries/reverb_preset.hpp"
#include "src/track/entries/snapshot.hpp"
#include "src/track/entries/subtitle.hpp"
#include "src/track/entries/wave.hpp"

namespace melodrome::track {

/// One typed list per kind, in this order, which is also the order of every
/// kind-by-kind operation: "Songs", "Layers", "Sounds", "Tunings", "Waves",
/// "Subtitles", "Motifs", "Snapshots", "Reverb".
struct TrackSections {
  text::SectionList<song::Song> songs;
  text::SectionList<Layer> layers;
  text::SectionList<song::Sound> sounds;
  text::SectionList<song::Tuning> tunings;
  text::SectionList<Wave> waves;
  text::SectionList<SubtitleTrack> subtitles;
  text::SectionList<Motif> motifs;
  text::SectionList<Snapshot> snapshots;
  text::SectionList<ReverbPreset> reverbs;

  /// Parses the blocks of a section whose name is one of the nine header
  /// words (matched exactly) into that kind's list.
  std::expected<text::SectionAnswer, text::ParseError> try_parse_into(std::string_view name,
                                                                      std::span<const std::string_view> lines,
                                                                      std::span<const text::Instance> instances);
  void merge_first_wins(TrackSections&& other);
  /// Qualifies this imported set's names that collide with `entry_set` as
  /// "{prefix}::{name}", with one map over all kinds, and renames every
  /// reference to them.
  void qualify_collisions(const TrackSections& entry_set, std::string_view prefix);
};

using TrackDocument = text::Document<TrackSections>;

/// Fails on the first prelude line that is a directive other than "@import".
std::expected<void, text::ParseError> check_meta_directives(const TrackDocument& document);

/// Fails on the first non-blank section-level line (text before a section's
/// first block), kind by kind, with a hint on where it belongs.
std::expected<void, text::ParseError> check_section_preambles(const TrackDocument& document);

}  // namespace melodrome::track
