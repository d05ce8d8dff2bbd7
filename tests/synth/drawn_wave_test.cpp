#include "src/synth/drawn_wave.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace melodrome::synth {
namespace {

using song::Curve;
using song::WavePoint;

TEST(DrawnWave, LinearHalfCycleWrapsBackToTheFirstPoint) {
  const std::vector<WavePoint> points = {{0, 0, Curve::linear()}, {0.5f, 1, Curve::linear()}};
  const std::vector<float> table = sample_wave(points, 256);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[64], 0.5f);
  EXPECT_EQ(table[128], 1.0f);
  EXPECT_EQ(table[192], 0.5f);  // on the wrap segment from (0.5, 1) to (1.0, 0)
  EXPECT_EQ(table[255], 1.0f / 128.0f);
}

TEST(DrawnWave, WrapCoversPhasesBeforeTheFirstPoint) {
  const std::vector<WavePoint> points = {{0.25f, 1, Curve::linear()}, {0.75f, -1, Curve::linear()}};
  EXPECT_EQ(sample_wave_at(points, 0.0f), 0.0f);
  EXPECT_EQ(sample_wave_at(points, 0.125f), 0.5f);
  EXPECT_EQ(sample_wave_at(points, 0.25f), 1.0f);
  EXPECT_EQ(sample_wave_at(points, 0.5f), 0.0f);
  EXPECT_EQ(sample_wave_at(points, 0.875f), -0.5f);
}

TEST(DrawnWave, EasedTriangleRisesAndFallsSymmetrically) {
  const std::vector<WavePoint> points = {
      {0, -1, Curve::ease()}, {0.5f, 1, Curve::ease()}, {1, -1, Curve::ease()}};
  const std::vector<float> table = sample_wave(points, 256);
  EXPECT_EQ(table[0], -1.0f);
  EXPECT_EQ(table[128], 1.0f);
  EXPECT_NEAR(table[64], 0.0f, 1e-6f);
  EXPECT_NEAR(table[192], 0.0f, 1e-6f);
  for (std::size_t i = 1; i < 128; ++i) {
    EXPECT_LT(table[i - 1], table[i]) << i;
    EXPECT_NEAR(table[i], table[256 - i], 1e-6f) << i;
  }
  // Eased at both ends of each half: flat near the vertices, steep between.
  EXPECT_LT(table[1] - table[0], 0.001f);
  EXPECT_GT(table[64] - table[63], 0.02f);
}

TEST(DrawnWave, SegmentValueIsOneFusedMultiplyAdd) {
  const std::vector<WavePoint> points = {{0, 0.1f, Curve::linear()}, {1, 0.7f, Curve::linear()}};
  // The exact product fits a double, so this rounds once, as the fused form does;
  // rounding the product first gives 0.153906256 instead.
  const float fused =
      static_cast<float>(static_cast<double>(0.7f - 0.1f) * (23.0 / 256.0) + static_cast<double>(0.1f));
  EXPECT_EQ(sample_wave(points, 256)[23], fused);
  EXPECT_EQ(fused, 0.153906241f);
}

TEST(DrawnWave, FewPoints) {
  EXPECT_TRUE(sample_wave({}, 256).empty());
  EXPECT_EQ(sample_wave_at({}, 0.3f), 0.0f);
  const std::vector<WavePoint> one = {{0.3f, 0.25f, Curve::ease()}};
  EXPECT_EQ(sample_wave(one, 4), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
  EXPECT_EQ(sample_wave_at(one, 0.9f), 0.25f);
  EXPECT_EQ(sample_wave_at(one, 0.1f), 0.25f);
  // A vertical step where two points share an x: the later point's value holds from there.
  const std::vector<WavePoint> step = {{0, 0, Curve::linear()},
                                       {0.5f, 0, Curve::linear()},
                                       {0.5f, 1, Curve::linear()},
                                       {1, 1, Curve::linear()}};
  EXPECT_EQ(sample_wave_at(step, 0.25f), 0.0f);
  EXPECT_EQ(sample_wave_at(step, 0.5f), 1.0f);
}

}  // namespace
}  // namespace melodrome::synth
