/*
 * Turns a Meta section into a Meta value. read_meta hands each non-blank trimmed header line to
 * read_directive, then reads the "Tags" and "Description" blocks. from_block flattens any
 * MetaError into a ParseError::Section holding only its message text. The first error stops
 * reading. A repeated directive or block overwrites the earlier one.
 */
#include "src/text/meta.hpp"

#include <fmt/format.h>

#include "src/text/result.hpp"
#include "src/text/text.hpp"

namespace melodrome::text {

namespace {

std::expected<void, MetaError> read_directive(Meta& meta, std::string_view line, std::size_t number) {
  // read_meta passes only trimmed, non-empty lines, so front() always has a character.
  if (line.front() != '@') return fail(MetaError{NotADirective{std::string(line)}});
  const std::string_view rest = line.substr(1);
  std::size_t space_length = 0;
  const std::size_t space = find_space_at(rest, 0, &space_length);
  const std::string_view name = rest.substr(0, space);
  // With no space, as in "@title", the value is empty and the line fails as EmptyValue("title").
  const std::string_view value =
      space == std::string_view::npos ? std::string_view{} : trim_start(rest.substr(space + space_length));
  // The value is checked before the name: "@foo" alone needs a value.
  if (value.empty()) return fail(MetaError{EmptyValue{std::string(name)}});
  if (name == "title") {
    meta.title = std::string(value);
  } else if (name == "author") {
    meta.author = std::string(value);
  } else if (name == "profile") {
    // Only profile keeps its line, because its word is checked later outside this section.
    meta.profile = Meta::Located{std::string(value), number};
  } else {
    return fail(MetaError{UnknownDirective{std::string(name)}});
  }
  return {};
}

std::expected<Meta, MetaError> read_meta(std::span<const std::string_view> lines, std::span<const Instance> instances,
                                         std::size_t first_line) {
  Meta meta;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view trimmed = trim(lines[k]);
    if (trimmed.empty()) continue;
    const std::size_t number = first_line == 0 ? 0 : first_line + k;
    if (auto read = read_directive(meta, trimmed, number); !read) return fail(std::move(read.error()));
  }
  for (const auto& block : instances) {
    if (block.name == "Tags") {
      // A second "Tags" block replaces the first one's tags instead of adding to them.
      meta.tags.clear();
      for (const auto& line : block.lines) {
        const std::string_view tag = trim(line);
        if (!tag.empty()) meta.tags.emplace_back(tag);
      }
    } else if (block.name == "Description") {
      std::string description;
      for (std::size_t i = 0; i < block.lines.size(); ++i) {
        // Lines are joined with no trailing feed, and inner blank lines are kept: "a", "", "b"
        // becomes "a\n\nb".
        if (i > 0) description += '\n';
        description += block.lines[i];
      }
      meta.description = std::move(description);
    } else {
      // Any other block name fails, even after earlier blocks were read into meta.
      return fail(MetaError{UnknownSubsection{block.name}});
    }
  }
  return meta;
}

}  // namespace

std::string message(const MetaError& error) {
  return std::visit(
      Overloaded{
          [](const EmptyValue& e) { return fmt::format("meta '@{}' needs a value", e.directive); },
          [](const UnknownDirective& e) { return fmt::format("unknown meta directive '@{}'", e.directive); },
          [](const NotADirective& e) { return fmt::format("expected a '@directive value' line, got '{}'", e.line); },
          [](const UnknownSubsection& e) { return fmt::format("unknown meta subsection '## {}'", e.name); },
      },
      error);
}

std::expected<Meta, ParseError> Meta::from_block(std::span<const std::string_view> lines,
                                                 std::span<const Instance> instances, std::size_t first_line) {
  auto meta = read_meta(lines, instances, first_line);
  // The error keeps the meta message's text and a block_start of 0.
  if (!meta) return fail(ParseError{Section{InnerError{InnerKind::Meta, message(meta.error())}}});
  return std::move(*meta);
}

}  // namespace melodrome::text
