#include "src/check/sources.hpp"

#include <algorithm>
#include <unordered_map>

#include "src/text/imports.hpp"
#include "src/text/result.hpp"
#include "src/text/split.hpp"
#include "src/text/text.hpp"

namespace melodrome::check {

namespace {

std::string reason(const track::ParseError& error) {
  if (const auto* read = std::get_if<track::ImportRead>(&error)) return read->error;
  if (const auto* download = std::get_if<track::ImportDownload>(&error)) return download->message;
  return track::message(error);
}

Source describe(const std::filesystem::path& path, std::string_view text, const track::TrackDocument& document,
                bool entry) {
  Source source;
  source.path = path.string();
  if (entry) {
    // As the loader takes the input's directory: none only for a root.
    if (!path.empty() && !(path.has_root_path() && path == path.root_path())) source.base = path.parent_path();
  } else if (path.has_parent_path()) {
    source.base = path.parent_path();
  }
  source.key = text::cache_key(path);
  source.text = std::string(text);
  source.prelude = document.prelude;
  for (const auto& unknown : document.unknown) {
    std::size_t lines = 0;
    for (const auto& line : unknown.lines) lines += text::is_blank(line) ? 0 : 1;
    source.unknown.push_back(UnknownPlace{unknown.name, 0, unknown.instances.size(), lines});
  }
  // The names as merged (an alias may have qualified them); the lines come
  // from the text once loading is done.
  for_each_list(document.sections, [&](Kind kind, const auto& list) {
    auto& places = source.entries[kind];
    places.reserve(list.entries.size());
    for (const auto& entry : list.entries) places.push_back(EntryPlace{entry.name, 0});
  });
  return source;
}

/// Finds the header line of every block and unknown section by reading the
/// header lines as the splitter does: the blocks of one kind come in document
/// order, one entry each, exactly as the section lists hold them.
void locate_headers(Source& source) {
  std::array<std::vector<std::size_t>, kKinds> blocks;
  std::vector<std::size_t> unknown;
  std::size_t kind = kKinds;  // kKinds: not a section of a kind
  for (std::size_t n = 1; n <= source.lines.size(); ++n) {
    const std::string_view line = source.lines[n - 1];
    const std::size_t level = header_level(line);
    if (level == 1) {
      const std::string_view name = text::trim(line.substr(1));
      kind =
          static_cast<std::size_t>(std::find(kSectionWords.begin(), kSectionWords.end(), name) - kSectionWords.begin());
      if (kind == kKinds && name != "Meta") unknown.push_back(n);
    } else if (level == 2 && kind < kKinds) {
      blocks[kind].push_back(n);
    }
  }
  for (std::size_t k = 0; k < kKinds; ++k) {
    auto& places = source.entries[k];
    if (blocks[k].size() != places.size()) continue;  // cannot happen once loading succeeded
    for (std::size_t i = 0; i < places.size(); ++i) places[i].line = blocks[k][i];
  }
  if (unknown.size() == source.unknown.size()) {
    for (std::size_t i = 0; i < unknown.size(); ++i) source.unknown[i].line = unknown[i];
  }
}

/// Replays the merges: the input's entries all stay (lookups take the first
/// of a name), an import's entry stays only when its name is new.
void trace_origins(Sources& sources) {
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    std::unordered_map<std::string_view, Origin> first;
    for (std::size_t s = 0; s < sources.documents.size(); ++s) {
      const Source& source = sources.documents[s];
      // A file loaded again (an import cycle back to the input) repeats
      // itself: nothing it holds is a second definition.
      const bool again = source.first_load != s;
      for (const auto& entry : source.entries[kind]) {
        const Origin here{s, entry.line};
        const auto [found, is_new] = first.try_emplace(entry.name, here);
        if (s == 0 || is_new) sources.origins[kind].push_back(here);
        if (!is_new && !again) {
          sources.shadowed.push_back({static_cast<Kind>(kind), entry.name, found->second, here});
        }
      }
    }
  }
}

}  // namespace

std::size_t header_level(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  return n;
}

std::pair<std::size_t, std::size_t> Source::block_range(std::size_t header) const {
  std::size_t end = header + 1;
  while (end <= lines.size() && header_level(lines[end - 1]) == 0) ++end;
  return {header + 1, end};
}

std::expected<std::pair<track::SongProgram, Sources>, text::ParseError> load_with_sources(
    const std::filesystem::path& input) {
  Sources sources;
  track::LoadWatcher watcher;
  watcher.loaded = [&sources](const std::filesystem::path& path, std::string_view text,
                              const track::TrackDocument& document) {
    sources.documents.push_back(describe(path, text, document, sources.documents.empty()));
  };
  watcher.unreadable = [&sources](const std::filesystem::path& path, const track::ParseError& error) {
    sources.unreadable.push_back(Unreadable{path, reason(error)});
  };
  auto program = track::SongProgram::load(input, watcher);
  if (!program) return text::fail(std::move(program.error()));
  // The texts stay put from here on, so the line views may point into them.
  for (std::size_t s = 0; s < sources.documents.size(); ++s) {
    Source& source = sources.documents[s];
    source.lines = text::split_lines(source.text);
    locate_headers(source);
    source.first_load = s;
    for (std::size_t t = 0; t < s && source.first_load == s; ++t) {
      if (sources.documents[t].key == source.key) source.first_load = t;
    }
  }
  trace_origins(sources);
  return std::pair{std::move(*program), std::move(sources)};
}

}  // namespace melodrome::check
