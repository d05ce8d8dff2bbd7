/*
 * Tests Wave::parse, which reads one "<x> <y> [curve]" vertex per line. It covers the error
 * messages, vertices kept in written order with ease as the default curve, an empty block giving
 * no points, and over-long input. x must lie in 0..1 inclusive and never decrease, while y is not
 * range-checked.
 */
#include "src/track/entries/wave.hpp"
#include "tests/track/block_lines.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace melodrome::track {
namespace {

using song::Curve;
using song::WavePoint;
using Lines = std::vector<std::string>;

TEST(WaveParser, EveryMessage) {
  // Both numbers are parsed before the range check, so a bad y is reported ahead of x's range. The
  // order check runs before the curve word, which is why the wobble case reports order. A negative
  // x after a valid vertex reports range rather than order.
  const std::pair<Lines, std::string> cases[] = {
      {{"0"}, "line 1: line 1: wave vertex needs '<x> <y>' plus an optional curve"},
      {{"0 0 ease 1"}, "line 1: line 1: wave vertex needs '<x> <y>' plus an optional curve"},
      {{"a 0"}, "line 1: line 1: invalid number for wave x: 'a'"},
      {{"0 b"}, "line 1: line 1: invalid number for wave y: 'b'"},
      {{"2 b"}, "line 1: line 1: invalid number for wave y: 'b'"},  // numbers before the range
      {{"1.2 0"}, "line 1: line 1: wave x must be within 0..=1"},
      {{"-0.1 0"}, "line 1: line 1: wave x must be within 0..=1"},
      {{"inf 0"}, "line 1: line 1: wave x must be within 0..=1"},
      {{"nan 0"}, "line 1: line 1: wave x must be within 0..=1"},
      {{"0 0 wobble"}, "line 1: line 1: unknown curve 'wobble' (expected linear, ease-in, ease-out or ease)"},
      {{"0.5 0", "", "0.25 1"}, "line 3: line 3: wave vertices must run in non-decreasing x"},
      {{"0.5 0", "0.25 1 wobble"}, "line 2: line 2: wave vertices must run in non-decreasing x"},
      {{"0.5 0", "-1 0"}, "line 2: line 2: wave x must be within 0..=1"},
  };
  for (const auto& [lines, expected] : cases) {
    const auto wave = Wave::parse(views(lines));
    ASSERT_FALSE(wave) << lines.back();
    EXPECT_EQ(text::message(wave.error()), expected);
  }
}

TEST(WaveParser, VerticesInWrittenOrder) {
  auto wave = Wave::parse(views(Lines{"  0 -1", "", "0.5 1\t", "1 -1"}));
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->points,
            (std::vector<WavePoint>{{0, -1, Curve::ease()}, {0.5f, 1, Curve::ease()}, {1, -1, Curve::ease()}}));

  // Two vertices may share x 0.5, which gives a vertical step inside the wave.
  wave = Wave::parse(views(Lines{"0 0 linear", "0.5 0 ease-out", "0.5 1 ease-in", "1 1"}));
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->points, (std::vector<WavePoint>{{0, 0, Curve::linear()},
                                                  {0.5f, 0, Curve::ease_out_only()},
                                                  {0.5f, 1, Curve::ease_in_only()},
                                                  {1, 1, Curve::ease()}}));

  const Lines no_lines;
  wave = Wave::parse(views(no_lines));
  ASSERT_TRUE(wave);
  EXPECT_TRUE(wave->points.empty());
}

TEST(WaveParser, HostileLinesFailCleanly) {
  const std::string long_token(10000, '9');
  // Ten thousand nines overflow to infinity, which fails the x range.
  EXPECT_FALSE(Wave::parse(views(Lines{long_token + " 0"})));
  EXPECT_FALSE(Wave::parse(views(Lines{"0 0 " + long_token})));
  // "@" is not a number, so the block is rejected.
  EXPECT_FALSE(Wave::parse(views(Lines{"@ @"})));
  // The same token read as y saturates to infinity and is accepted.
  const auto wave = Wave::parse(views(Lines{"0 " + long_token}));
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->points[0].y, std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace melodrome::track
