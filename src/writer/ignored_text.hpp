#pragma once
/// Text that the parsers accept but never read: writing a document back from
/// its model would lose it without a word, so the formatter lists it first.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace melodrome::writer {

struct IgnoredText {
  enum class Kind {
    /// "line {}: nothing reads '{}' at the end of '{}'"
    ExtraWords,
    /// "line {}: an '@' without a directive word does nothing: '{}'"
    LoneAt,
    /// "line {}: only the last '# Meta' section is read: '{}'"
    EarlierMeta,
    /// "line {}: a later line of the '# Meta' section replaces this one: '{}'"
    ReplacedMeta,
    /// "line {}: nothing reads blocks nested in a block: '{}'"
    NestedBlock,
  };
  Kind kind = Kind::ExtraWords;
  /// Document line, from 1.
  std::size_t line = 0;
  /// The line, trimmed.
  std::string text;
  /// The words nobody reads (ExtraWords only).
  std::string extra;

  friend bool operator==(const IgnoredText&, const IgnoredText&) = default;
};

std::string message(const IgnoredText& ignored);

/// The ignored text of a document that parses, in line order: words after a
/// directive's or a harmonic line's values, layer lines whose '@' has no
/// word, every line of an earlier "# Meta" section, meta lines and blocks that
/// a later one replaces, and blocks nested in the blocks of the track's
/// sections or of Meta. The prelude, section lines and unknown sections are
/// kept as written, so nothing there counts.
std::vector<IgnoredText> find_ignored_text(std::string_view text);

/// The words after a sound block line's values (a harmonic line or an '@'
/// directive, trimmed), or nothing when every word is read.
std::string_view sound_line_extra(std::string_view line);

}  // namespace melodrome::writer
