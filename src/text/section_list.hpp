#pragma once
/// Typed lists of named entries, one per section kind: building them from
/// blocks, and the operations imports need (colliding names, renaming, merging
/// so that the first definition of a name wins).

#include <concepts>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/text/parse_error.hpp"
#include "src/text/result.hpp"
#include "src/text/split.hpp"

namespace melodrome::text {

/// Name -> new name, shared by every kind of a section set while an aliased
/// import is qualified. Looked up with string views.
using Renames = std::map<std::string, std::string, std::less<>>;

/// One entry of a typed list: the block's name (compared byte for byte) and
/// its parsed value.
template <class T>
struct Named {
  std::string name;
  T value;
};

/// Parses the lines of one block: lines are numbered from 1 inside the block,
/// and a failure may name such a line through SectionAt.
template <class F, class T>
concept EntryParser = std::invocable<F&, std::span<const std::string_view>> &&
    std::same_as<std::invoke_result_t<F&, std::span<const std::string_view>>, std::expected<T, ParseError>>;

/// Parses one block with `parse`; a failure at a block line is moved to the
/// document line.
template <class T, EntryParser<T> Parse>
std::expected<T, ParseError> parse_nested(const Instance& instance, Parse& parse) {
  auto value = parse(std::span<const std::string_view>(instance.lines));
  if (!value) return fail(value.error().shifted(instance.line));
  return value;
}

/// All entries of one kind in document order. Duplicate names may stay side by
/// side; every lookup takes the first, so the first definition wins.
template <class T>
struct SectionList {
  /// Section-level lines (between "# name" and its first block) of every
  /// section of this kind, in document order, merged imports' lines after.
  std::vector<std::string> preamble;
  std::vector<Named<T>> entries;

  /// Parses every block in order with `parse`; the first failure (moved to its
  /// document line) ends it. Nested blocks are not given to the parser.
  template <EntryParser<T> Parse>
  static std::expected<SectionList, ParseError> from_blocks(std::span<const Instance> instances, Parse&& parse) {
    SectionList list;
    list.entries.reserve(instances.size());
    for (const auto& instance : instances) {
      auto value = parse_nested<T>(instance, parse);
      if (!value) return fail(std::move(value.error()));
      list.entries.push_back(Named<T>{instance.name, std::move(*value)});
    }
    return list;
  }

  /// The value of the first entry called `name`, or nullptr.
  const T* find(std::string_view name) const {
    for (const auto& entry : entries) {
      if (entry.name == name) return &entry.value;
    }
    return nullptr;
  }
  T* find(std::string_view name) { return const_cast<T*>(std::as_const(*this).find(name)); }

  /// For every entry of this (imported) list whose name is also in `other`:
  /// name -> "{prefix}::{name}".
  Renames collisions(const SectionList& other, std::string_view prefix) const {
    std::unordered_set<std::string_view> taken;
    taken.reserve(other.entries.size());
    for (const auto& entry : other.entries) taken.insert(entry.name);
    Renames renames;
    for (const auto& entry : entries) {
      if (taken.contains(entry.name)) {
        std::string qualified;
        qualified.reserve(prefix.size() + 2 + entry.name.size());
        qualified.append(prefix).append("::").append(entry.name);
        renames.emplace(entry.name, std::move(qualified));
      }
    }
    return renames;
  }

  /// Renames every entry whose name is a key, then lets
  /// `rename_references(value, renames)` rename what each value refers to.
  template <std::invocable<T&, const Renames&> RenameReferences>
  void apply_renames(const Renames& renames, RenameReferences&& rename_references) {
    for (auto& entry : entries) {
      if (const auto found = renames.find(entry.name); found != renames.end()) entry.name = found->second;
      rename_references(entry.value, renames);
    }
  }

  /// Appends `other`'s preamble, then each of its entries whose name this list
  /// does not hold yet (counting entries appended by this merge). Nothing here
  /// is replaced or reordered.
  void merge_first_wins(SectionList other) {
    preamble.insert(preamble.end(), std::make_move_iterator(other.preamble.begin()),
                    std::make_move_iterator(other.preamble.end()));
    // Reserving first keeps the names in place, so the set may view them.
    entries.reserve(entries.size() + other.entries.size());
    std::unordered_set<std::string_view> names;
    names.reserve(entries.size() + other.entries.size());
    for (const auto& entry : entries) names.insert(entry.name);
    for (auto& entry : other.entries) {
      if (names.contains(entry.name)) continue;
      entries.push_back(std::move(entry));
      names.insert(entries.back().name);
    }
  }
};

/// The names of a section's entries, in document order, for a "did you mean".
template <class T>
std::vector<std::string_view> names_of(const SectionList<T>& list) {
  std::vector<std::string_view> names;
  names.reserve(list.entries.size());
  for (const auto& entry : list.entries) names.push_back(entry.name);
  return names;
}

}  // namespace melodrome::text
