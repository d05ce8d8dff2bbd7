#pragma once
/// The nine section kinds of a track document, and the whole-document checks
/// run before a document is rendered.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "sections/document.hpp"
#include "sections/section_list.hpp"
#include "src/song/song.hpp"
#include "src/song/sound.hpp"
#include "src/song/tuning.hpp"
#include "src/track/multisong/layer.hpp"
#include "src/track/multisong/motif.hpp"
#include "src/track/multisong/reverb_preset.hpp"
#include "src/track/multisong/snapshot.hpp"
#include "src/track/multisong/subtitle.hpp"
#include "src/track/multisong/wave.hpp"

namespace melodrome::track {

/// One typed list per kind, in this order, which is also the order of every
/// kind-by-kind operation: "Songs", "Layers", "Sounds", "Tunings", "Waves",
/// "Subtitles", "Motifs", "Snapshots", "Reverb".
struct TrackSections {
  sections::SectionList<song::Song> songs;
  sections::SectionList<Layer> layers;
  sections::SectionList<song::Sound> sounds;
  sections::SectionList<song::Tuning> tunings;
  sections::SectionList<Wave> waves;
  sections::SectionList<SubtitleTrack> subtitles;
  sections::SectionList<Motif> motifs;
  sections::SectionList<Snapshot> snapshots;
  sections::SectionList<ReverbPreset> reverbs;

  /// Parses the blocks of a section whose name is one of the nine header
  /// words (matched exactly) into that kind's list.
  std::expected<sections::SectionAnswer, sections::ParseError> try_parse_into(
      std::string_view name, std::span<const std::string> lines, std::span<const sections::Instance> instances);
  void merge_first_wins(TrackSections&& other);
  /// Qualifies this imported set's names that collide with `entry_set` as
  /// "{prefix}::{name}", with one map over all kinds, and renames every
  /// reference to them.
  void qualify_collisions(const TrackSections& entry_set, std::string_view prefix);
};

using TrackDocument = sections::Document<TrackSections>;

/// Fails on the first prelude line that is a directive other than "@import".
std::expected<void, sections::ParseError> check_meta_directives(const TrackDocument& document);

/// Fails on the first non-blank section-level line (text before a section's
/// first block), kind by kind, with a hint on where it belongs.
std::expected<void, sections::ParseError> check_section_preambles(const TrackDocument& document);

}  // namespace melodrome::track
