/*
 * Tests saturating_u64 on floats: fractions truncate toward zero, negatives and NaN give 0, and
 * values from 2^64 up, infinity included, give the largest uint64.
 */
#include "src/song/saturating.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace melodrome::song {
namespace {

TEST(SaturatingU64, TruncatesAndSaturatesAtBothEnds) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(saturating_u64(176.4f), 176u);
  EXPECT_EQ(saturating_u64(0.999f), 0u);
  EXPECT_EQ(saturating_u64(-0.5f), 0u);
  EXPECT_EQ(saturating_u64(-1e30f), 0u);
  EXPECT_EQ(saturating_u64(std::nanf("")), 0u);
  EXPECT_EQ(saturating_u64(18446742974197923840.0f), 18446742974197923840u);  // largest float below 2^64
  // 2^64 is one past the range, so it saturates.
  EXPECT_EQ(saturating_u64(18446744073709551616.0f), kMax);
  EXPECT_EQ(saturating_u64(std::numeric_limits<float>::infinity()), kMax);
}

}  // namespace
}  // namespace melodrome::song
