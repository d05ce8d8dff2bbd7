#pragma once
/// The track language's error: what every entry parser of a track document
/// returns. It reaches the document layer wrapped in its `Section` or
/// `SectionAt` variant.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include "sections/parse_error.hpp"
#include "sections/result.hpp"

namespace melodrome::track {

/// "line {}: {}"; the line counts inside the block, from 1.
struct Line {
  std::size_t line;
  std::string message;
};
/// "{}": a whole-document check.
struct Document {
  std::string message;
};
/// "import '{}': read error: {}"
struct ImportRead {
  std::filesystem::path path;
  std::string error;
};
/// "import download '{}': {}"
struct ImportDownload {
  std::string url;
  std::string message;
};

struct ParseError : std::variant<Line, Document, ImportRead, ImportDownload> {
  using variant::variant;
};

std::string message(const ParseError& error);

template <class T>
using Parsed = std::expected<T, ParseError>;

/// The usual failure of a line parser: `return line_error(n, "...");`.
inline std::unexpected<ParseError> line_error(std::size_t line, std::string message) {
  return std::unexpected<ParseError>(Line{line, std::move(message)});
}

using sections::fail;

/// An entry parser's failure at line `line` of its block, for the kinds that
/// report "at line": the document layer adds the block's position later, so
/// the text reads "line {document line}: line {block line}: ...".
sections::ParseError section_at(std::size_t line, const ParseError& error);

/// How the kinds that report errors whole (songs, snapshots, subtitles, reverb
/// presets) hand a failure to the document layer: the printed text, with the
/// line number counted inside the block and no document line added.
sections::ParseError whole_error(const ParseError& error);

}  // namespace melodrome::track
