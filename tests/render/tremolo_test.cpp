#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "effects_fixture.hpp"

namespace melodrome::render {
namespace {

using testing::channel;
using testing::processed;
using testing::stereo;

TEST(Tremolo, DepthZeroLeavesTheSignalUnchanged) {
  const std::vector<float> signal = {0.3f, -0.7f, 0.1f, 0.9f, -0.5f, 0.2f};
  EXPECT_EQ(processed(signal, {song::Tremolo{7.0f, 0.0f}}), signal);
  EXPECT_EQ(processed(signal, {song::Tremolo{7.0f, -2.0f}}), signal);
}

TEST(Tremolo, FullDepthStartsAtHalfLevelAndSwingsBothChannelsTogether) {
  // Four frames a second at 1 Hz: a quarter turn per frame.
  const auto out = processed(stereo({1, 1, 1, 1, 1}, {-0.5f, -0.5f, -0.5f, -0.5f, -0.5f}),
                             {song::Tremolo{1.0f, 3.0f}}, 4);
  const auto left = channel(out, 0);
  const auto right = channel(out, 1);
  const float expected[] = {0.5f, 1.0f, 0.5f, 0.0f, 0.5f};
  for (std::size_t f = 0; f < 5; ++f) {
    EXPECT_NEAR(left[f], expected[f], 1e-6f) << f;
    EXPECT_EQ(right[f], -0.5f * left[f]) << f;
  }
  EXPECT_EQ(left[0], 0.5f);
}

TEST(Tremolo, HalfDepthSwingsBetweenHalfAndFullLevel) {
  const auto left = channel(processed(stereo({1, 1, 1, 1}, {0, 0, 0, 0}), {song::Tremolo{1.0f, 0.5f}}, 4), 0);
  EXPECT_EQ(left[0], 0.75f);
  EXPECT_NEAR(left[1], 1.0f, 1e-6f);
  EXPECT_NEAR(left[3], 0.5f, 1e-6f);
}

TEST(Tremolo, StaysOnRateOverTenMinutes) {
  // Ten minutes at 4410 frames a second and 4 Hz: the phase reaches about 15,000
  // radians, where a float's spacing is a sixth of the per-frame step.
  constexpr std::uint32_t kRate = 4410;
  constexpr std::size_t kFrames = 600 * kRate;
  constexpr double kHz = 4.0;
  const auto out = processed(std::vector<float>(2 * kFrames, 1.0f), {song::Tremolo{4.0f, 1.0f}}, kRate);

  const float step = 6.2831855f * 4.0f / static_cast<float>(kRate);
  float phase32 = 0.0f;
  double worst64 = 0.0;  // the tremolo's gain against the exact sine
  double worst32 = 0.0;  // what a 32-bit phase would give against it
  for (std::size_t f = 0; f < kFrames; ++f) {
    const double exact = 0.5 * std::sin(2.0 * std::numbers::pi * kHz * static_cast<double>(f) / kRate) + 0.5;
    worst64 = std::max(worst64, std::fabs(static_cast<double>(out[2 * f]) - exact));
    const double drifting = 0.5 * std::sin(static_cast<double>(phase32)) + 0.5;
    worst32 = std::max(worst32, std::fabs(drifting - exact));
    phase32 += step;
  }
  EXPECT_LT(worst64, 1e-3);
  // The check above would catch a 32-bit phase: it ends far off the exact sine.
  EXPECT_GT(worst32, 0.5);
}

}  // namespace
}  // namespace melodrome::render
