/*
 * Decodes UTF-8, turning each malformed byte into a one-byte U+FFFD. White-space search, trimming
 * and token reading are built on that decoder. Each scanner handles ASCII bytes directly and calls
 * `decode_utf8` only for the others. `TokenStream` keeps one byte offset into its text; `peek`
 * runs `next` on a copy, so the stream itself is not moved on.
 */
#include "src/text/text.hpp"

namespace melodrome::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

CodePoint decode_utf8(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t min = 0;
  // The lead byte gives the length, the payload bits it carries and the smallest value that length
  // may encode. For example, C0 80 decodes to 0, which is below 0x80, so it is rejected as
  // overlong.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    // This catches a stray continuation byte (10xxxxxx) or a byte from F8 up in the lead position.
    return {kReplacement, 1};
  }
  // A sequence cut short by the end of the text is replaced over one byte, so the scan goes on
  // with the next byte.
  if (pos + length > text.size()) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(b)) return {kReplacement, 1};
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kReplacement, 1};
  }
  return {value, length};
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII bytes skip the decoder; only multi-byte characters can be malformed.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const CodePoint c = decode_utf8(text, pos);
    // A genuine U+FFFD is three bytes; a one-byte replacement marks bad input.
    if (c.value == kReplacement && c.length == 1) return false;
    pos += c.length;
  }
  return true;
}

bool is_space(char32_t c) {
  // In ASCII, the spaces are tab, LF, VT, FF, CR and space.
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t find_space_at(std::string_view text, std::size_t from, std::size_t* length) {
  std::size_t pos = from;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      // This repeats the ASCII half of `is_space` so that plain bytes never reach the decoder.
      if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) {
        if (length) *length = 1;
        return pos;
      }
      ++pos;
      continue;
    }
    const CodePoint c = decode_utf8(text, pos);
    if (is_space(c.value)) {
      if (length) *length = c.length;
      return pos;
    }
    // A malformed byte decodes with length 1, so the scan always moves forward.
    pos += c.length;
  }
  return std::string_view::npos;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (!is_space(b)) break;
      ++pos;
      continue;
    }
    const CodePoint c = decode_utf8(text, pos);
    if (!is_space(c.value)) break;
    pos += c.length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point (at most four bytes).
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes, since a code point is at most four bytes
    // long.
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const CodePoint c = decode_utf8(text, start);
    // Example: text "a" followed by a lone 0x80 steps back to 'a'. That decodes to one byte ending
    // before `end`, so trimming stops and the stray byte stays.
    if (start + c.length != end) {
      // The tail is not one well-formed code point: its last byte is not space.
      break;
    }
    if (!is_space(c.value)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// Only the start needs trimming: text with anything left after it is not blank.
bool is_blank(std::string_view text) { return trim_start(text).empty(); }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  // Only `text` is folded, so an upper-case letter in `lower_word` can never match.
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  TokenStream stream(text);
  while (auto token = stream.next()) out.push_back(*token);
  return out;
}

std::optional<std::pair<std::string_view, std::string_view>> split_once_whitespace(std::string_view text) {
  std::size_t length = 0;
  const std::size_t pos = find_space_at(text, 0, &length);
  if (pos == std::string_view::npos) return std::nullopt;
  // Skips exactly the separator's bytes; U+3000, for example, is three bytes.
  return std::pair{text.substr(0, pos), text.substr(pos + length)};
}

std::optional<std::string_view> TokenStream::next() {
  const std::string_view rest_text = rest();
  // Moving `pos_` to the end keeps `rest` empty on later calls, without trimming again.
  if (rest_text.empty()) {
    pos_ = text_.size();
    return std::nullopt;
  }
  // The token starts where `rest` begins, past any leading white space.
  const std::size_t start = text_.size() - rest_text.size();
  const std::size_t space = find_space_at(text_, start);
  const std::size_t end = space == std::string_view::npos ? text_.size() : space;
  pos_ = end;
  return text_.substr(start, end - start);
}

std::optional<std::string_view> TokenStream::peek() const {
  TokenStream copy = *this;
  return copy.next();
}

}  // namespace melodrome::text
