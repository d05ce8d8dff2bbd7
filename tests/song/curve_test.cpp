/*
 * Checks the shape curves and envelope sampling from the curve header: each preset curve maps 0 to
 * 0 and 1 to 1, and the halfway values differ by curve. Envelopes clamp outside their points,
 * return 0 when empty, and jump where two points share an x.
 */
#include "src/song/curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace melodrome::song {
namespace {

TEST(Shape, EndpointsAndMidpoints) {
  for (Curve c : {Curve::linear(), Curve::ease_in_only(), Curve::ease_out_only(), Curve::ease()}) {
    EXPECT_EQ(shape(c, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(shape(c, 1.0f), 1.0f);
  }
  EXPECT_EQ(shape(Curve::linear(), 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(shape(Curve::ease(), 0.5f), 0.5f);
  // 0.7853982 is pi/4, so ease-in gives about 0.2929 at the middle and ease-out about 0.7071, one
  // below and one above the linear 0.5.
  EXPECT_FLOAT_EQ(shape(Curve::ease_in_only(), 0.5f), 1.0f - std::cos(0.7853982f));
  EXPECT_FLOAT_EQ(shape(Curve::ease_out_only(), 0.5f), std::sin(0.7853982f));
}

TEST(SampleEnvelope, ClampsInterpolatesAndJumps) {
  const std::vector<WavePoint> line = {{0, 0, Curve::linear()}, {1, 10, Curve::linear()}};
  EXPECT_EQ(sample_envelope(line, 0.5f), 5.0f);
  EXPECT_EQ(sample_envelope(line, -1.0f), 0.0f);
  EXPECT_EQ(sample_envelope(line, 2.0f), 10.0f);
  // An empty envelope samples as 0 at any x.
  EXPECT_EQ(sample_envelope({}, 0.3f), 0.0f);
  // A single point holds its value on both sides, whatever its curve.
  const std::vector<WavePoint> one = {{0.7f, 0.25f, Curve::ease()}};
  EXPECT_EQ(sample_envelope(one, -3.0f), 0.25f);
  EXPECT_EQ(sample_envelope(one, 3.0f), 0.25f);
  // Two inner points at one x: the value approaches the first, equals the second.
  const std::vector<WavePoint> step = {
      {0, 0, Curve::linear()}, {0.5f, 1, Curve::linear()}, {0.5f, 3, Curve::linear()}, {1, 3, Curve::linear()}};
  EXPECT_NEAR(sample_envelope(step, 0.4999f), 1.0f, 1e-3f);
  EXPECT_EQ(sample_envelope(step, 0.5f), 3.0f);
}

}  // namespace
}  // namespace melodrome::song
