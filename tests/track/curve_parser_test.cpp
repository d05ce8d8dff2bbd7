#include "src/track/curve_parser.hpp"

#include <gtest/gtest.h>

namespace melodrome::track {
namespace {

using song::Curve;

TEST(CurveParser, KeywordsAndOptionalClause) {
  EXPECT_EQ(*parse_curve("ease-out", 1), Curve::ease_out_only());
  EXPECT_EQ(message(parse_curve("Ease", 4).error()),
            "line 4: unknown curve 'Ease' (expected linear, ease-in, ease-out or ease)");
  text::TokenStream tokens("linear 0.5");
  EXPECT_EQ(curve_token(tokens), Curve::linear());
  EXPECT_EQ(curve_token(tokens), std::nullopt);
  EXPECT_EQ(tokens.next(), "0.5");
}

TEST(CurveParser, PointLists) {
  const auto points = parse_wave_points("0 0, 1 12 ease-out", 1);
  ASSERT_TRUE(points);
  EXPECT_EQ(*points, (std::vector<song::WavePoint>{{0, 0, Curve::ease()}, {1, 12, Curve::ease_out_only()}}));
  EXPECT_TRUE(parse_wave_points("1 0, 0 1", 1));  // x may run backwards
  const std::pair<std::string_view, std::string_view> errors[] = {
      {"0 0,", "line 2: envelope point needs '<x> <y> [curve]'"},
      {"0 0 ease 1", "line 2: envelope point needs '<x> <y> [curve]'"},
      {"", "line 2: envelope point needs '<x> <y> [curve]'"},
      {"a 0", "line 2: invalid number for envelope x: 'a'"},
      {"0 b", "line 2: invalid number for envelope y: 'b'"},
      {"0 0 wobble", "line 2: unknown curve 'wobble' (expected linear, ease-in, ease-out or ease)"},
  };
  for (const auto& [text, expected] : errors) {
    const auto result = parse_wave_points(text, 2);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(message(result.error()), expected);
  }
}

}  // namespace
}  // namespace melodrome::track
