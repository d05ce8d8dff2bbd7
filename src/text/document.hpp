#pragma once
/// A parsed document: its prelude, meta data, typed sections (supplied by a
/// section set) and the sections nobody knows; and the resolution of its
/// imports, merged so that the entry document's definitions win.

#include <concepts>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/text/imports.hpp"
#include "src/text/meta.hpp"
#include "src/text/parse_error.hpp"
#include "src/text/result.hpp"
#include "src/text/split.hpp"

namespace melodrome::text {

/// What a section set says about one section it was offered.
enum class SectionAnswer {
  /// One of its kinds: the blocks were parsed into that kind's list.
  Consumed,
  /// Not one of its kinds: nothing was touched.
  NotAKind,
};

/// The kinds of sections a document may hold, one typed list per kind.
///  - try_parse_into(name, lines, instances): for a kind of the set, parse the
///    blocks into its list and append the section lines to its preamble;
///  - merge_first_wins(other): merge another document's set, kind by kind;
///  - qualify_collisions(entry_set, prefix): rename this (imported) set's
///    entries whose names collide with the entry set's, and every reference to
///    them, with one name map shared by all kinds.
template <class S>
concept SectionSet = std::default_initializable<S> && std::movable<S> &&
    requires(S& set, S&& other, const S& entry_set, std::string_view name, std::span<const std::string_view> lines,
             std::span<const Instance> instances, std::string_view prefix) {
  { set.try_parse_into(name, lines, instances) } -> std::same_as<std::expected<SectionAnswer, ParseError>>;
  set.merge_first_wins(std::move(other));
  set.qualify_collisions(entry_set, prefix);
};

/// A section whose name is neither "Meta" nor a kind of the set: kept as
/// written (in copies, as the document outlives its text) and otherwise ignored.
struct UnknownSection {
  std::string name;
  std::vector<std::string> lines;
  std::vector<OwnedInstance> instances;
};

template <SectionSet S>
struct Document;

/// Shown each imported document just before its sections are merged (after an
/// alias has qualified them), with its resolved path and its text, for tools
/// that report on every document. Loading does the same with or without one.
template <SectionSet S>
using ImportSeen = std::function<void(const std::filesystem::path&, std::string_view, const Document<S>&)>;

/// Loads one import into `entry_set` and, depth first, the imports it names
/// (resolved against its own directory). An import whose cache key is in
/// `visited` is skipped, which ends cycles and repeated imports whatever their
/// aliases; one for which `fetch` gives no text is skipped too. With an alias,
/// the imported names that collide with `entry_set` as it stands are
/// qualified first. A parse failure is Import naming the innermost file.
template <SectionSet S>
std::expected<void, ParseError> load_import(S& entry_set, const std::optional<std::filesystem::path>& base,
                                            std::string_view path, const std::optional<std::string>& alias,
                                            bool refresh, bool refresh_all, bool strict, const Fetch& fetch,
                                            VisitedImports& visited, const ImportSeen<S>& seen = {});

template <SectionSet S>
struct Document {
  /// The lines before the first section, verbatim: where "@import" lines live.
  std::vector<std::string> prelude;
  /// From the last "# Meta" section, or empty.
  Meta meta;
  S sections;
  std::vector<UnknownSection> unknown;

  /// Splits `text` and hands every section to the meta reader ("Meta") or the
  /// section set; the first failure ends it. The set is handed views into
  /// `text`, which last only for this call: what it keeps, it copies. When strict, every non-blank
  /// prelude line must begin with '@'.
  static std::expected<Document, ParseError> parse_with(std::string_view text, bool strict) {
    auto split = split_document(text);
    if (!split) return fail(std::move(split.error()));
    if (strict) {
      if (auto checked = reject_stray_meta(split->prelude); !checked) return fail(std::move(checked.error()));
    }
    Document document;
    document.prelude = std::move(split->prelude);
    for (auto& raw : split->sections) {
      if (raw.name == "Meta") {
        // The last Meta section replaces the others; nothing is merged.
        auto meta = Meta::from_block(raw.lines, raw.instances, raw.line);
        if (!meta) return fail(std::move(meta.error()));
        document.meta = std::move(*meta);
        continue;
      }
      auto answer = document.sections.try_parse_into(raw.name, raw.lines, raw.instances);
      if (!answer) return fail(std::move(answer.error()));
      if (*answer == SectionAnswer::NotAKind) {
        UnknownSection& unknown = document.unknown.emplace_back(
            UnknownSection{std::move(raw.name), {raw.lines.begin(), raw.lines.end()}, {}});
        unknown.instances.reserve(raw.instances.size());
        for (const Instance& instance : raw.instances) unknown.instances.push_back(owned(instance));
      }
    }
    return document;
  }

  /// Loads the prelude's imports in order, relative to `base` (the entry
  /// file's directory, when it has one), into this document's sections. The
  /// first failure ends it; what was merged before stays merged.
  std::expected<void, ParseError> resolve_imports_with_strictness(const std::optional<std::filesystem::path>& base,
                                                                  bool refresh_all, bool strict, const Fetch& fetch,
                                                                  const ImportSeen<S>& seen = {}) {
    if (strict) {
      if (auto checked = reject_stray_meta(prelude); !checked) return fail(std::move(checked.error()));
    }
    VisitedImports visited;
    for (const auto& import : parse_imports(prelude)) {
      auto loaded = load_import(sections, base, import.path, import.alias, import.refresh || refresh_all, refresh_all,
                                strict, fetch, visited, seen);
      if (!loaded) return loaded;
    }
    return {};
  }
};

template <SectionSet S>
std::expected<void, ParseError> load_import(S& entry_set, const std::optional<std::filesystem::path>& base,
                                            std::string_view path, const std::optional<std::string>& alias,
                                            bool refresh, bool refresh_all, bool strict, const Fetch& fetch,
                                            VisitedImports& visited, const ImportSeen<S>& seen) {
  const std::filesystem::path resolved = resolve_import_path(base, path);
  if (!visited.insert(cache_key(resolved)).second) return {};

  std::optional<std::string> text = fetch ? fetch(resolved, refresh) : std::nullopt;
  if (!text) return {};

  auto imported = Document<S>::parse_with(*text, strict);
  if (!imported) {
    return fail(ParseError{Import{resolved.string(), std::make_shared<const ParseError>(std::move(imported.error()))}});
  }
  if (alias) imported->sections.qualify_collisions(entry_set, *alias);
  if (seen) seen(resolved, *text, *imported);
  entry_set.merge_first_wins(std::move(imported->sections));

  std::optional<std::filesystem::path> nested_base;
  if (resolved.has_parent_path()) nested_base = resolved.parent_path();
  for (const auto& nested : parse_imports(imported->prelude)) {
    // A nested failure already names the innermost file.
    auto loaded = load_import(entry_set, nested_base, nested.path, nested.alias, nested.refresh || refresh_all,
                              refresh_all, strict, fetch, visited, seen);
    if (!loaded) return loaded;
  }
  return {};
}

}  // namespace melodrome::text
