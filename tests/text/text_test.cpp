/*
 * Tests the UTF-8 text helpers: trimming, splitting into tokens, a single split at white space, a
 * token stream and validation.
 */
#include "src/text/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace melodrome::text {
namespace {

// Unicode white space counts, so no-break, ideographic, next-line and line-separator characters
// are trimmed too.
TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n\v\fx\x0B", "x"},
      {"\u00A0\u3000word\u2028\u205F", "word"},
      {"\u0085x\u1680", "x"},
      {"\u200Bx", "\u200Bx"},  // zero-width space is not white space
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim(text), trimmed) << "input: '" << text << "'";
}

TEST(Text, TokensSplitAtRunsOfAnyWhiteSpace) {
  EXPECT_EQ(tokens("  a\u3000b\t\tc "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(tokens(" \u00A0 ").empty());
  // Malformed bytes are never white space and never stop the scan.
  EXPECT_EQ(tokens("\xFF a \xC3"), (std::vector<std::string_view>{"\xFF", "a", "\xC3"}));
}

// The ideographic space is one three-byte character and all that is removed; a text without white
// space gives no split.
TEST(Text, SplitOnceRemovesOnlyTheFirstWhiteSpaceCharacter) {
  const auto split = split_once_whitespace("name\u3000 value  ");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "name");
  EXPECT_EQ(split->second, " value  ");
  EXPECT_FALSE(split_once_whitespace("single"));
}

// rest skips the white space before the next token but keeps what trails.
TEST(Text, TokenStreamPeeksAndConsumes) {
  TokenStream stream(" one two  three ");
  EXPECT_EQ(stream.peek(), "one");
  EXPECT_EQ(stream.next(), "one");
  EXPECT_EQ(stream.rest(), "two  three ");
  EXPECT_EQ(stream.next(), "two");
  EXPECT_EQ(stream.next(), "three");
  EXPECT_EQ(stream.next(), std::nullopt);
  EXPECT_EQ(stream.peek(), std::nullopt);
}

// A sequence must be complete, shortest-form and a scalar value; a lone continuation byte fails
// too.
TEST(Text, Utf8Validation) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},         {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xB5", true},
      {"\xEF\xBF\xBD", true},  // a genuine replacement character
      {"\xC3", false},         {"\xC0\xAF", false},  // truncated, overlong
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},  // surrogate, above U+10FFFF
      {"\x80", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << "input: '" << text << "'";
}

}  // namespace
}  // namespace melodrome::text
