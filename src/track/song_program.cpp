/*
 * Loads a track document from a path, merges its imports and turns the result into a checked
 * SongProgram. `load` only wraps `load_program`, so that running out of memory anywhere inside
 * becomes an `OutOfMemory` error. `load_program` reads and parses the entry text and reports it to
 * the watcher. It then resolves imports through a fetch callback that reads each import, reports
 * unreadable ones and remembers the first failing "std:" import. That remembered failure is
 * returned only after resolution succeeds. Otherwise `from_document` checks the meta directives
 * and section preambles, takes the first song as the entry and maps the optional profile name.
 */
#include "src/track/song_program.hpp"

#include <new>

#include "src/text/file.hpp"
#include "src/track/source_reader.hpp"

namespace melodrome::track {

namespace {

/// The directory part of a path: its parent, which is empty for a bare file
/// name; absent only for a path without a parent at all.
std::optional<std::filesystem::path> directory_of(const std::filesystem::path& path) {
  // An empty path, or one that is nothing but a root, gives no directory. "song.trk" gives an
  // empty path (the current directory) and "music/song.trk" gives "music".
  if (path.empty() || (path.has_root_path() && path == path.root_path())) return std::nullopt;
  return path.parent_path();
}

/// `SongProgram::load`, letting a failed allocation through.
std::expected<SongProgram, text::ParseError> load_program(const std::filesystem::path& path,
                                                              const LoadWatcher& watcher, const ReadBytes& read) {
  auto text = read_source(path, read);
  if (!text) return fail(whole_error(text.error()));
  auto document = TrackDocument::parse_with(*text, false);
  if (!document) return fail(std::move(document.error()));
  if (watcher.loaded) watcher.loaded(path, *text, *document);

  const auto base = directory_of(path);
  std::optional<ParseError> std_failure;
  // The callback never fails resolution itself: returning nullopt makes the resolver skip that
  // import, and any "std:" failure is only recorded for later.
  const text::Fetch fetch = [&std_failure, &watcher, &read](const std::filesystem::path& import,
                                                                bool) -> std::optional<std::string> {
    auto source = read_source(import, read);
    if (source) return std::move(*source);
    if (watcher.unreadable) watcher.unreadable(import, source.error());
    // Only the first failing "std:" import is kept; later ones are still reported to the watcher
    // but not returned.
    if (!std_failure && text::utf8_of(import).starts_with("std:")) std_failure = std::move(source.error());
    return std::nullopt;
  };
  text::ImportSeen<TrackSections> seen;
  // The same `loaded` callback is handed to the resolver, which is how imports reach the watcher
  // after the entry document.
  if (watcher.loaded) seen = watcher.loaded;
  if (auto resolved = document->resolve_imports_with_strictness(base, false, false, fetch, seen); !resolved) {
    return fail(std::move(resolved.error()));
  }
  // This is checked only after resolution succeeded, so an error from resolving itself takes
  // precedence over a missing "std:" import.
  if (std_failure) return fail(whole_error(*std_failure));
  return SongProgram::from_document(std::move(*document), base);
}

}  // namespace

std::expected<SongProgram, text::ParseError> SongProgram::load(const std::filesystem::path& path,
                                                                   const LoadWatcher& watcher, const ReadBytes& read) {
  // Whatever was allocated is released on the way out, so the caller can
  // print the error; the handler itself allocates nothing.
  try {
    return load_program(path, watcher, read);
  } catch (const std::bad_alloc&) {
    return fail(text::ParseError{text::OutOfMemory{}});
  }
}

std::expected<SongProgram, text::ParseError> SongProgram::from_document(
    TrackDocument document, std::optional<std::filesystem::path> base_directory) {
  if (auto checked = check_meta_directives(document); !checked) return fail(std::move(checked.error()));
  if (auto checked = check_section_preambles(document); !checked) return fail(std::move(checked.error()));
  // This is checked before `front()` is read, which would be undefined on an empty list.
  if (document.sections.songs.entries.empty()) {
    return fail(whole_error(Line{0, "the entry document defines no song"}));
  }
  std::string entry = document.sections.songs.entries.front().name;
  song::Profile profile = song::Profile::Exact;
  if (const auto& written = document.meta.profile) {
    const auto named = song::profile_named(written->value);
    if (!named) {
      return fail(whole_error(
          Line{written->line, song::unknown_profile(written->value)}));
    }
    profile = *named;
  }
  // Samples stay null here, so the renderer opens each sample file when a layer first plays it.
  return SongProgram{std::move(document), std::move(entry), std::move(base_directory), nullptr, profile};
}

}  // namespace melodrome::track
