// The documents themselves: sections nobody reads, imports that cannot be
// read, names defined twice.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/text/imports.hpp"
#include "src/text/suggest.hpp"
#include "src/text/text.hpp"
#include "src/check/checker.hpp"

namespace melodrome::check {

namespace {

constexpr std::size_t kAnyLevel = static_cast<std::size_t>(-1);

/// The nearest header line above `line` of at most `max_level` '#'
/// characters, or 0 when there is none.
std::size_t header_above(const Source& doc, std::size_t line, std::size_t max_level) {
  for (std::size_t n = line; n-- > 1;) {
    const std::size_t level = header_level(doc.line(n));
    if (level >= 1 && level <= max_level) return n;
  }
  return 0;
}

}  // namespace

void Checker::check_documents() {
  for (std::size_t s = 0; s < sources_.documents.size(); ++s) {
    for (const auto& unknown : sources_.documents[s].unknown) check_unknown_section(s, unknown);
  }
  check_unreadable_imports();
  for (const auto& shadowed : sources_.shadowed) {
    const Source& first = source(shadowed.first);
    add(shadowed.later, shadowed.later.line,
        DefinedTwice{std::string(kEntryWords[shadowed.kind]), shadowed.name, first.path, shadowed.first.line});
  }
}

void Checker::check_unknown_section(std::size_t s, const UnknownPlace& unknown) {
  const Source& doc = sources_.documents[s];
  std::vector<std::string_view> words(kSectionWords.begin(), kSectionWords.end());
  words.push_back("Meta");
  if (const auto like = text::closest_name(unknown.name, words)) {
    const std::size_t at = pending_.size();
    add(s, unknown.line, UnknownSectionHeader{unknown.name, std::string(*like), unknown.blocks, unknown.lines});
    if (pending_.size() == at) return;
    // What its blocks define is missing wherever it is named: those errors follow from this one.
    for (std::size_t n = unknown.line + 1; n <= doc.lines.size() && header_level(doc.line(n)) != 1; ++n) {
      if (header_level(doc.line(n)) != 2) continue;
      unread_blocks_.try_emplace(std::string(text::trim(doc.line(n).substr(2))), unknown.name, at);
    }
    return;
  }
  // A header written among the lines of a block (not after a blank line)
  // is most likely meant as a comment.
  const std::size_t block = header_above(doc, unknown.line, kAnyLevel);
  if (block == 0 || header_level(doc.line(block)) < 2 || text::is_blank(doc.line(unknown.line - 1))) {
    add(s, unknown.line, UnknownSectionHeader{unknown.name, std::nullopt, unknown.blocks, unknown.lines});
    return;
  }
  std::string kind = "block";
  if (const std::size_t section = header_above(doc, block, 1); section != 0) {
    const std::string_view word = text::trim(doc.line(section).substr(1));
    const auto known = std::find(kSectionWords.begin(), kSectionWords.end(), word);
    if (known != kSectionWords.end()) kind = std::string(kEntryWords[known - kSectionWords.begin()]);
  }
  const std::string_view block_header = doc.line(block);
  SwallowingHeader swallowing{
      unknown.name,  kind, std::string(text::trim(block_header.substr(header_level(block_header)))), 0, 0,
      unknown.blocks};
  // Everything up to the next section belongs to the unknown one.
  for (std::size_t n = unknown.line + 1; n <= doc.lines.size() && header_level(doc.line(n)) != 1; ++n) {
    if (text::is_blank(doc.line(n))) continue;
    if (swallowing.first == 0) swallowing.first = n;
    swallowing.last = n;
  }
  add(s, unknown.line, std::move(swallowing));
}

void Checker::check_unreadable_imports() {
  std::set<std::pair<std::size_t, std::size_t>> placed;
  for (const auto& unreadable : sources_.unreadable) {
    for (std::size_t s = 0; s < sources_.documents.size(); ++s) {
      const Source& doc = sources_.documents[s];
      bool found = false;
      for (std::size_t j = 0; j < doc.prelude.size() && !found; ++j) {
        const auto imports = text::parse_imports(std::span(&doc.prelude[j], 1));
        if (imports.empty()) continue;
        if (text::resolve_import_path(doc.base, imports.front().path) != unreadable.path) continue;
        if (!placed.emplace(s, j + 1).second) continue;
        add(s, j + 1,
            ImportUnreadable{imports.front().path, unreadable.reason,
                             suggest_file(imports.front().path, unreadable.path)});
        found = true;
      }
      if (found) break;
    }
  }
}

/// A file beside the one an import names whose name is close to it, written
/// as the import would name it.
std::optional<std::string> Checker::suggest_file(std::string_view written, const std::filesystem::path& resolved) {
  if (text::has_scheme(written)) return std::nullopt;
  const std::filesystem::path folder = resolved.has_parent_path() ? resolved.parent_path() : ".";
  std::error_code error;
  std::vector<std::string> files;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path().filename().string());
  }
  std::sort(files.begin(), files.end());
  const std::vector<std::string_view> candidates(files.begin(), files.end());
  const auto close = text::closest_name(resolved.filename().string(), candidates);
  if (!close) return std::nullopt;
  return (std::filesystem::path(written).parent_path() / *close).generic_string();
}

}  // namespace melodrome::check
