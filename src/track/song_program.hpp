#pragma once
/// A loaded, merged and validated track document, ready to render.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/song/profile.hpp"
#include "src/text/parse_error.hpp"
#include "src/track/parse_error.hpp"
#include "src/track/source_reader.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::track {

/// Told about every document that loading reads, for tools that report on the
/// whole document and each file in it. Loading does the same with or without.
struct LoadWatcher {
  /// A document read and parsed, with its path and text: the entry document
  /// first, then each import just before its entries are merged (after an
  /// alias has qualified them), so in the order of the merged lists.
  std::function<void(const std::filesystem::path&, std::string_view, const TrackDocument&)> loaded;
  /// An import that could not be read, which loading skips.
  std::function<void(const std::filesystem::path&, const ParseError&)> unreadable;
};

/// Sample files decoded while loading, at 44100 frames per second, by the
/// path the renderer would open (as UTF-8 text).
using DecodedSamples = std::unordered_map<std::string, std::shared_ptr<const std::vector<float>>>;

struct SongProgram {
  /// The entry document with every import merged into it.
  TrackDocument document;
  /// The song to render: the first song of the merged list.
  std::string entry;
  /// The input file's directory, against which sample paths are resolved;
  /// empty for a bare file name (the current directory).
  std::optional<std::filesystem::path> base_directory;
  /// Every sample file the document names, when they were decoded while
  /// loading (a game's program): rendering then opens no file. Null: the
  /// renderer reads each file when a layer first plays it.
  std::shared_ptr<const DecodedSamples> samples;
  /// The document's own profile ("@profile" in its Meta), exact without one.
  song::Profile profile = song::Profile::Exact;
  /// The profile a render plays in: the caller's choice (a command line's
  /// --profile, a game's option) over the document's own.
  song::Profile profile_over(std::optional<song::Profile> chosen) const { return chosen.value_or(profile); }

  /// Reads, parses and merges the document at `path` and its imports.
  /// Unreadable imports are skipped; the first failing "std:" import is
  /// reported after all imports were merged. Running out of memory is the
  /// error `OutOfMemory`.
  /// The document and its imports come from `read` when it is given.
  static std::expected<SongProgram, text::ParseError> load(const std::filesystem::path& path,
                                                           const LoadWatcher& watcher = {}, const ReadBytes& read = {});

  /// Checks a merged document and chooses its entry song.
  static std::expected<SongProgram, text::ParseError> from_document(
      TrackDocument document, std::optional<std::filesystem::path> base_directory);
};

}  // namespace melodrome::track
