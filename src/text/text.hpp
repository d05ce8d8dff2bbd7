#pragma once
/// The one text utility of the codebase: UTF-8 decoding, Unicode white space,
/// trimming, tokens and splitting at the first white space. Every parser uses
/// these; none writes its own white-space test.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace melodrome::text {

/// A code point and the number of bytes it took. Malformed UTF-8 decodes as
/// U+FFFD over one byte, so scanning any byte string always advances.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

/// Decodes the code point starting at `pos` (which must be < text.size()).
CodePoint decode_utf8(std::string_view text, std::size_t pos);

/// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values
/// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// The Unicode White_Space property: U+0009-U+000D, U+0020, U+0085, U+00A0,
/// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t c);

/// Byte offset of the first white-space character at or after `from`, or
/// npos. The character's length is returned through `length` when given.
std::size_t find_space_at(std::string_view text, std::size_t from, std::size_t* length = nullptr);

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);
/// Nothing but white space (or nothing at all).
bool is_blank(std::string_view text);

/// Whether `text` spells `lower_word` (written in lower case) in any case of
/// its ASCII letters: "INF" and "Wav" match "inf" and "wav".
bool equals_ignoring_case(std::string_view text, std::string_view lower_word);

/// The maximal runs of non-white-space characters, in order.
std::vector<std::string_view> tokens(std::string_view text);

/// Splits at the first white-space character: the text before it and the text
/// after it (that one character removed, nothing else trimmed). Nothing when
/// the text has no white space.
std::optional<std::pair<std::string_view, std::string_view>> split_once_whitespace(std::string_view text);

/// Reads tokens one at a time, for grammars whose clauses take a varying
/// number of words.
class TokenStream {
 public:
  explicit TokenStream(std::string_view text) : text_(text) {}

  /// The next token, consumed; nothing when the text is exhausted.
  std::optional<std::string_view> next();
  /// The next token without consuming it.
  std::optional<std::string_view> peek() const;
  /// Everything not consumed yet, with leading white space removed.
  std::string_view rest() const { return trim_start(text_.substr(pos_)); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace melodrome::text
