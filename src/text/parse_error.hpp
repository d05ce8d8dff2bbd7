#pragma once
/// The document layer's error: what splitting, typed parsing, meta and import
/// resolution return, and what the driver prints after "Loading {}: ".

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

namespace melodrome::text {

/// Where an inner error came from: an entry parser of the section set, or the
/// meta block. The layer only needs its printed text.
enum class InnerKind { Entry, Meta };

/// An error of a language this layer does not know, held by its text.
struct InnerError {
  InnerKind kind = InnerKind::Entry;
  std::string text;

  friend bool operator==(const InnerError&, const InnerError&) = default;
};

struct ParseError;

/// "subheader without an enclosing header"
struct SubheaderWithoutHeader {};
/// "line outside any section: {}" (the line, trimmed)
struct StrayLine {
  std::string line;
};
/// The inner error's text, unchanged. A block that reports its failure whole
/// counts any line its text names inside the block; `block_start` keeps
/// where that block begins, for a reader that wants the document's line.
struct Section {
  InnerError source;
  std::size_t block_start = 0;  ///< the document line of the block's line 1; 0 when not known
};
/// "line {}: {}"
struct SectionAt {
  std::size_t line;
  InnerError source;
};
/// "in import {}: {}"
struct Import {
  std::string path;
  std::shared_ptr<const ParseError> source;
};

/// "not enough memory to load the document"
struct OutOfMemory {};

struct ParseError : std::variant<SubheaderWithoutHeader, StrayLine, Section, SectionAt, Import, OutOfMemory> {
  using variant::variant;

  /// A block-relative `SectionAt` made document-relative: the line becomes
  /// offset + line - 1. A `Section` keeps `offset` as its block's start; its
  /// text, and every other variant, is returned unchanged.
  ParseError shifted(std::size_t offset) const;
};

std::string message(const ParseError& error);

}  // namespace melodrome::text
