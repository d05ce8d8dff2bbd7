#pragma once
/// A loaded, merged and validated track document, ready to render.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "sections/parse_error.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::track {

struct SongProgram {
  /// The entry document with every import merged into it.
  TrackDocument document;
  /// The song to render: the first song of the merged list.
  std::string entry;
  /// The input file's directory, against which sample paths are resolved;
  /// empty for a bare file name (the current directory).
  std::optional<std::filesystem::path> base_directory;

  /// Reads, parses and merges the document at `path` and its imports.
  /// Unreadable imports are skipped; the first failing "std:" import is
  /// reported after all imports were merged. Running out of memory is the
  /// error `OutOfMemory`.
  static std::expected<SongProgram, sections::ParseError> load(const std::filesystem::path& path);

  /// Checks a merged document and chooses its entry song.
  static std::expected<SongProgram, sections::ParseError> from_document(
      TrackDocument document, std::optional<std::filesystem::path> base_directory);
};

}  // namespace melodrome::track
