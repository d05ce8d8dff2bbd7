#pragma once
/// A small section set for the document layer's tests: two kinds, "Fruits"
/// and "Colours", whose entries may refer to another entry by name.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/text/document.hpp"
#include "src/text/section_list.hpp"
#include "src/text/text.hpp"

namespace melodrome::text::testing {

/// A block's lines; a line "-> name" makes `ref` name another entry.
struct Item {
  std::string ref;
  std::vector<std::string> lines;

  friend bool operator==(const Item&, const Item&) = default;
};

/// Fails at the first line reading "bad", at its block line.
inline std::expected<Item, ParseError> parse_item(std::span<const std::string_view> lines) {
  Item item;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    if (line == "bad") return fail(ParseError{SectionAt{i + 1, InnerError{InnerKind::Entry, "bad item"}}});
    if (line.starts_with("-> ")) item.ref = std::string(line.substr(3));
    item.lines.emplace_back(lines[i]);
  }
  return item;
}

inline void rename_item(Item& item, const Renames& renames) {
  if (const auto found = renames.find(item.ref); found != renames.end()) item.ref = found->second;
}

struct FruitColourSet {
  SectionList<Item> fruits;
  SectionList<Item> colours;

  std::expected<SectionAnswer, ParseError> try_parse_into(std::string_view name,
                                                          std::span<const std::string_view> lines,
                                                          std::span<const Instance> instances) {
    SectionList<Item>* list = name == "Fruits" ? &fruits : name == "Colours" ? &colours : nullptr;
    if (list == nullptr) return SectionAnswer::NotAKind;
    auto parsed = SectionList<Item>::from_blocks(instances, parse_item);
    if (!parsed) return fail(std::move(parsed.error()));
    list->entries.insert(list->entries.end(), std::make_move_iterator(parsed->entries.begin()),
                         std::make_move_iterator(parsed->entries.end()));
    list->preamble.insert(list->preamble.end(), lines.begin(), lines.end());
    return SectionAnswer::Consumed;
  }

  void merge_first_wins(FruitColourSet other) {
    fruits.merge_first_wins(std::move(other.fruits));
    colours.merge_first_wins(std::move(other.colours));
  }

  void qualify_collisions(const FruitColourSet& entry_set, std::string_view prefix) {
    Renames renames = fruits.collisions(entry_set.fruits, prefix);
    renames.merge(colours.collisions(entry_set.colours, prefix));
    fruits.apply_renames(renames, rename_item);
    colours.apply_renames(renames, rename_item);
  }
};

static_assert(SectionSet<FruitColourSet>);

using TestDocument = Document<FruitColourSet>;

/// "name" or "name->ref" for each entry, in order: the shape merges and
/// renames leave behind.
inline std::vector<std::string> summary(const SectionList<Item>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list.entries)
    out.push_back(entry.value.ref.empty() ? entry.name : entry.name + "->" + entry.value.ref);
  return out;
}

}  // namespace melodrome::text::testing
