#pragma once
/// The "# Meta" section of a document: title, author, description and tags.
/// Stored with the document; nothing in rendering reads it.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "src/text/parse_error.hpp"
#include "src/text/split.hpp"

namespace melodrome::text {

struct Meta {
  std::optional<std::string> title;
  std::optional<std::string> author;
  /// The "Description" block's lines joined with line feeds.
  std::optional<std::string> description;
  /// The "Tags" block's non-blank lines, trimmed.
  std::vector<std::string> tags;
  /// The "@profile" value as written and its document line (0 when unknown);
  /// the track layer checks the word.
  struct Located {
    std::string value;
    std::size_t line = 0;
    friend bool operator==(const Located&, const Located&) = default;
  };
  std::optional<Located> profile;

  /// Reads a Meta section: '@title'/'@author' lines under the header, and the
  /// "Description" and "Tags" blocks. A failure is Section wrapping the meta
  /// error's text (no line number). `first_line` is the document line of
  /// lines[0], kept with the values that are checked later.
  static std::expected<Meta, ParseError> from_block(std::span<const std::string_view> lines,
                                                    std::span<const Instance> instances, std::size_t first_line = 0);

  friend bool operator==(const Meta&, const Meta&) = default;
};

/// "meta '@{}' needs a value"
struct EmptyValue {
  std::string directive;
};
/// "unknown meta directive '@{}'"
struct UnknownDirective {
  std::string directive;
};
/// "expected a '@directive value' line, got '{}'" (the line, trimmed)
struct NotADirective {
  std::string line;
};
/// "unknown meta subsection '## {}'"
struct UnknownSubsection {
  std::string name;
};

using MetaError = std::variant<EmptyValue, UnknownDirective, NotADirective, UnknownSubsection>;

std::string message(const MetaError& error);

}  // namespace melodrome::text
