/*
 * Tests that seconds_to_frames turns seconds into a frame count by truncating, and that
 * saturating_u64 maps negative and NaN values to 0 and huge or infinite values to the largest
 * 64-bit count.
 */
#include "src/song/frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace melodrome::song {
namespace {

TEST(Frames, TruncateAndSaturate) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(seconds_to_frames(0.004f), 176u);  // 176.4 truncated
  EXPECT_EQ(seconds_to_frames(0.04f), 1764u);
  // The expected counts match 44100 frames per second: 0.5 s gives 22050.
  EXPECT_EQ(seconds_to_frames(0.5f), 22050u);
  EXPECT_EQ(seconds_to_frames(-1.0f), 0u);
  EXPECT_EQ(seconds_to_frames(std::nanf("")), 0u);
  EXPECT_EQ(seconds_to_frames(1e30f), kMax);
  EXPECT_EQ(seconds_to_frames(std::numeric_limits<float>::infinity()), kMax);
  EXPECT_EQ(saturating_u64(2.9), 2u);
  EXPECT_EQ(saturating_u64(-0.5), 0u);
  EXPECT_EQ(saturating_u64(std::nan("")), 0u);
  EXPECT_EQ(saturating_u64(1e300), kMax);
}

}  // namespace
}  // namespace melodrome::song
