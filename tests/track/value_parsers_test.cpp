/*
 * Tests the single-value parsers. It checks the exact syntax parse_float accepts and how it rounds
 * to float and saturates. It checks the "line N: " messages each parser returns on failure,
 * labelled with the given name. It also checks the accepted ranges of parse_bool, parse_positive
 * and parse_index.
 */
#include "src/track/value_parsers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace melodrome::track {
namespace {

TEST(ParseFloat, AcceptsExactlyTheLanguageSyntax) {
  // The inf, Infinity and NaN spellings shown are accepted. Hex, commas, a leading space, a bare
  // sign or dot, an exponent with no digits and a partial word are rejected.
  const std::pair<std::string_view, bool> cases[] = {
      {"1", true},     {"-0.5", true},  {".5", true},    {"5.", true},     {"+2", true},
      {"1e3", true},   {"2.5E-1", true}, {"inf", true},  {"-Infinity", true}, {"NaN", true},
      {"1e39", true},  {"", false},     {"+", false},    {".", false},     {"1,5", false},
      {"0x10", false}, {"1 2", false},  {"+-1", false},  {"nan(1)", false}, {"1e", false},
      {"e3", false},   {".e1", false},  {"infinit", false}, {" 1", false}, {"1.2.3", false},
  };
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(parse_float(text, "volume", 1).has_value(), ok) << "input: '" << text << "'";
  }
}

TEST(ParseFloat, RoundsToNearestFloatAndSaturates) {
  EXPECT_EQ(*parse_float("0.1", "x", 1), 0.1f);
  EXPECT_EQ(*parse_float("+2", "x", 1), 2.0f);
  EXPECT_TRUE(std::signbit(*parse_float("-0", "x", 1)));
  EXPECT_EQ(*parse_float("1e39", "x", 1), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*parse_float("-1e400", "x", 1), -std::numeric_limits<float>::infinity());
  // 3.4028236e38 lies above the halfway point between the largest float and the next power of two,
  // so it rounds to infinity.
  EXPECT_EQ(*parse_float("3.4028236e38", "x", 1), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*parse_float("1e-50", "x", 1), 0.0f);
  EXPECT_EQ(*parse_float("0.0000000000000000000000000000000000000000000001", "x", 1), 0.0f);
  // 1e-45 is nearer the smallest subnormal, about 1.4e-45, than it is to zero.
  EXPECT_EQ(*parse_float("1e-45", "x", 1), std::numeric_limits<float>::denorm_min());
  // This value is about 1.2e-51 once the exponent is applied, far below the smallest subnormal, so
  // it rounds to zero.
  EXPECT_EQ(*parse_float("123456789012345678901234567890e-80", "x", 1), 0.0f);
  // This value is effectively 1e47, which is beyond float range.
  EXPECT_EQ(*parse_float("0.00000000000000000000001e70", "x", 1), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(*parse_float("-nan", "x", 1)));
}

TEST(ValueParsers, FailuresPrintTheirLabelledMessages) {
  // An empty stream makes parse_next_float report that the value is missing.
  text::TokenStream empty("");
  const std::pair<Parsed<double>, std::string_view> cases[] = {
      {parse_float("1,5", "volume", 3), "line 3: invalid number for volume: '1,5'"},
      {parse_next_float(empty, "attack", 2), "line 2: attack needs a value"},
      {parse_bool("True", "mute", 4), "line 4: invalid bool for mute: 'True'"},
      {parse_positive("0", "count", 5), "line 5: invalid positive integer for count: '0'"},
      {parse_positive("4294967296", "count", 5), "line 5: invalid positive integer for count: '4294967296'"},
      {parse_index("-1", "note index", 6), "line 6: invalid index for note index: '-1'"},
      {parse_index("18446744073709551616", "i", 6), "line 6: invalid index for i: '18446744073709551616'"},
  };
  for (const auto& [result, text] : cases) {
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(message(result.error()), text);
  }
}

TEST(ValueParsers, BoolsCountsAndIndices) {
  for (auto t : {"true", "on", "yes", "1"}) EXPECT_TRUE(*parse_bool(t, "b", 1)) << t;
  // An empty string reads as false.
  for (auto t : {"false", "off", "no", "0", ""}) EXPECT_FALSE(*parse_bool(t, "b", 1)) << t;
  // Words are case-sensitive, and 0 and 1 are the only digits accepted.
  for (auto t : {"maybe", "2", "TRUE"}) EXPECT_FALSE(parse_bool(t, "b", 1).has_value()) << t;
  EXPECT_EQ(*parse_positive("+7", "n", 1), 7u);
  // The positive range tops out at 4294967295, and "0" fails as the message cases show.
  EXPECT_EQ(*parse_positive("4294967295", "n", 1), 4294967295u);
  EXPECT_FALSE(parse_positive("-1", "n", 1));
  EXPECT_FALSE(parse_positive("+", "n", 1));
  EXPECT_EQ(*parse_index("0", "n", 1), 0u);
  EXPECT_EQ(*parse_index("+3", "n", 1), 3u);
  // Indices accept 0 and the full 64-bit unsigned range.
  EXPECT_EQ(*parse_index("18446744073709551615", "n", 1), 18446744073709551615u);
}

}  // namespace
}  // namespace melodrome::track
