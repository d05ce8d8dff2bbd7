#pragma once
/// The track language's error: what every entry parser of a track document
/// returns. It reaches the document layer wrapped in its `Section` or
/// `SectionAt` variant.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "src/text/parse_error.hpp"
#include "src/text/result.hpp"
#include "src/text/text.hpp"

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

using text::fail;

/// How an entry kind that reports failures "at line" hands one to the document
/// layer: `SectionAt` with the line inside the block and the failure's text,
/// which the document layer prints as "line {}: {}" after shifting the line,
/// so a track error reads "line {document line}: line {block line}: ...".
inline text::ParseError section_at(std::size_t block_line, std::string text) {
  return text::SectionAt{block_line, text::InnerError{text::InnerKind::Entry, std::move(text)}};
}
inline text::ParseError section_at(std::size_t block_line, const ParseError& error) {
  return section_at(block_line, message(error));
}

/// How the kinds that report errors whole (songs, snapshots, subtitles, reverb
/// presets) hand a failure to the document layer: the printed text, with the
/// line number counted inside the block and no document line added.
text::ParseError whole_error(const ParseError& error);

/// A failure of one line of a block, and the line's number in the block.
struct BlockLineFailure {
  std::size_t line;
  ParseError error;
};

/// Hands `read(text, line)` each line of a block that is not blank, trimmed
/// and numbered from 1, in order, until one fails.
template <class Read>
std::expected<void, BlockLineFailure> read_block_lines(std::span<const std::string_view> lines, Read&& read) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = text::trim(lines[i]);
    if (text.empty()) continue;
    if (auto done = read(text, i + 1); !done) return std::unexpected(BlockLineFailure{i + 1, std::move(done.error())});
  }
  return {};
}

}  // namespace melodrome::track
