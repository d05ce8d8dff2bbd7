#pragma once
/// Cutting a text into its prelude, sections and named blocks by header lines
/// ("# section", "## block", "### nested block", ...), without knowing what any
/// section means.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/text/parse_error.hpp"

namespace melodrome::text {

/// One named block ("## name" or deeper) and the blocks nested in it, with
/// its lines as `Line`: views into the text it was split from while that
/// text is at hand (`Instance`), its own copies where the block outlives it
/// (`OwnedInstance`).
template <class Line>
struct BasicInstance {
  /// The header's name, trimmed.
  std::string name;
  /// Document line (from 1) of the block's first body line once its leading
  /// blank lines are gone: a block-relative line n is document line line + n - 1.
  std::size_t line = 0;
  /// The body lines, verbatim.
  std::vector<Line> lines;
  /// Blocks one level deeper, in document order.
  std::vector<BasicInstance> children;

  friend bool operator==(const BasicInstance&, const BasicInstance&) = default;
};

/// A block as split: its lines point into the split text.
using Instance = BasicInstance<std::string_view>;
/// A block that keeps its lines, for a document that outlives its text.
using OwnedInstance = BasicInstance<std::string>;

/// The block with copies of its lines and of its children's.
OwnedInstance owned(const Instance& instance);

/// One "# name" section as written, before any section kind looks at it. Its
/// lines point into the split text.
struct RawSection {
  std::string name;
  /// The lines between the section header and its first block, verbatim.
  std::vector<std::string_view> lines;
  std::vector<Instance> instances;
  /// Document line (from 1) of the first of `lines` once leading blank lines are gone.
  std::size_t line = 0;
};

struct SplitDocument {
  /// Every line before the first section header, verbatim, blank ones included.
  std::vector<std::string> prelude;
  /// In document order; the same name may occur several times.
  std::vector<RawSection> sections;
};

/// The lines of a text: cut at line feeds, a carriage return directly before a
/// line feed dropped with it. A final piece without a line feed is a line only
/// when it is not empty (and keeps a trailing carriage return). The views point
/// into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

/// What one header line does to the path of open headers: drop `remove` names
/// from its end, then append `name`.
struct PathChanges {
  std::size_t remove = 0;
  std::string name;

  /// Applies the change and returns the new header's position in the path
  /// (its level minus one).
  std::size_t apply(std::vector<std::string>& path) const;

  friend bool operator==(const PathChanges&, const PathChanges&) = default;
};

/// Reads `line` against the open headers `path` (outermost first): nothing for
/// a body line, the change for a header line, or SubheaderWithoutHeader when
/// the header goes more than one level deeper than the path.
std::expected<std::optional<PathChanges>, ParseError> parse_header(std::span<const std::string> path,
                                                                   std::string_view line);

/// Keeps the path of open headers while a text is read line by line.
class Parser {
 public:
  struct Body {
    std::string_view text;
  };
  /// A header at `level` (1 for "#"); the path already ends with its name.
  struct Header {
    std::size_t level;
  };
  using Line = std::variant<Body, Header>;

  std::expected<Line, ParseError> line(std::string_view text);

  /// The names of the open headers, outermost first.
  const std::vector<std::string>& path() const { return path_; }

 private:
  std::vector<std::string> path_;
};

/// Splits a document into its prelude and raw sections, with every block's
/// blank edges trimmed and section lines trimmed of blank edges (the prelude is
/// left as written). Section and block lines are views into `text`, which
/// must outlive them. Fails only with SubheaderWithoutHeader.
std::expected<SplitDocument, ParseError> split_document(std::string_view text);

/// Removes a block's leading blank lines (moving its line on by their number)
/// and its trailing blank lines, then does the same to its children.
void trim_blank_edges(Instance& instance);

/// Succeeds when every line is blank or begins with '@' once trimmed; otherwise
/// StrayLine with the first other line, trimmed.
std::expected<void, ParseError> reject_stray_meta(std::span<const std::string> lines);

}  // namespace melodrome::text
