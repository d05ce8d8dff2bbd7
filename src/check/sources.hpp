#pragma once
/// The documents behind a loaded program, as loading read them, and where in
/// them each entry of the merged lists was written: what the checker needs to
/// point at a file and a line.

#include <array>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/track/song_program.hpp"

namespace melodrome::check {

/// The nine kinds in the order of `TrackSections`.
enum Kind : std::size_t { kSongs, kLayers, kSounds, kTunings, kWaves, kSubtitles, kMotifs, kSnapshots, kReverbs };
inline constexpr std::size_t kKinds = 9;

/// The section header word of each kind.
inline constexpr std::array<std::string_view, kKinds> kSectionWords = {
    "Songs", "Layers", "Sounds", "Tunings", "Waves", "Subtitles", "Motifs", "Snapshots", "Reverb"};
/// How messages name one entry of each kind.
inline constexpr std::array<std::string_view, kKinds> kEntryWords = {
    "song", "layer", "sound", "tuning", "wave", "subtitle track", "motif", "snapshot", "reverb preset"};

/// Calls f(kind, list) for each list of `sections`, in table order.
template <class F>
void for_each_list(const track::TrackSections& sections, F&& f) {
  f(kSongs, sections.songs);
  f(kLayers, sections.layers);
  f(kSounds, sections.sounds);
  f(kTunings, sections.tunings);
  f(kWaves, sections.waves);
  f(kSubtitles, sections.subtitles);
  f(kMotifs, sections.motifs);
  f(kSnapshots, sections.snapshots);
  f(kReverbs, sections.reverbs);
}

struct EntryPlace {
  std::string name;
  std::size_t line = 0;  ///< its "## name" header
};

struct UnknownPlace {
  std::string name;
  std::size_t line = 0;  ///< its "# name" header
  std::size_t blocks = 0;
  std::size_t lines = 0;  ///< non-blank section-level lines
};

/// One document that loading read.
struct Source {
  std::string path;  ///< as shown in messages
  /// The directory its imports are resolved against.
  std::optional<std::filesystem::path> base;
  /// Which file it is, however it was named.
  std::filesystem::path key;
  /// The first document loaded from the same file: itself, unless an import
  /// cycle led back to an earlier one.
  std::size_t first_load = 0;
  std::string text;
  std::vector<std::string_view> lines;  ///< views into `text`, from line 1
  std::vector<std::string> prelude;
  std::vector<UnknownPlace> unknown;
  std::array<std::vector<EntryPlace>, kKinds> entries;

  /// The text of document line `n` (from 1); empty past the end.
  std::string_view line(std::size_t n) const { return n >= 1 && n <= lines.size() ? lines[n - 1] : std::string_view(); }
  /// The document lines of a block's body: after its header up to the next
  /// header, as [first, end).
  std::pair<std::size_t, std::size_t> block_range(std::size_t header) const;
};

/// The number of '#' characters that open a header line (0 for a body line).
std::size_t header_level(std::string_view line);

/// Where an entry of a merged list was written.
struct Origin {
  std::size_t source = 0;
  std::size_t line = 0;  ///< the block's "## name" header
};

/// An import that loading skipped because it could not be read.
struct Unreadable {
  std::filesystem::path path;
  std::string reason;
};

/// Everything loading read, in load order: the input first, then each import
/// in the order its entries were merged.
struct Sources {
  std::deque<Source> documents;
  std::vector<Unreadable> unreadable;
  /// Per kind, aligned with the merged list: where each entry was written.
  std::array<std::vector<Origin>, kKinds> origins;
  /// A later definition that the merge or the lookups ignore, with the first.
  struct Shadowed {
    Kind kind;
    std::string name;
    Origin first;
    Origin later;
  };
  std::vector<Shadowed> shadowed;
};

/// Loads `input` with the renderer's loader and records what it read.
std::expected<std::pair<track::SongProgram, Sources>, text::ParseError> load_with_sources(
    const std::filesystem::path& input);

}  // namespace melodrome::check
