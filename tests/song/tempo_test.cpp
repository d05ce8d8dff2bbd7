#include "src/song/tempo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace melodrome::song {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Tempo, ConstantTempoBeatsAreSixtyOverBpmSeconds) {
  const Tempo tempo{120.0f, 1.0f, 16.0f};
  EXPECT_EQ(tempo.seconds_at(0.0f), 0.0f);
  EXPECT_EQ(tempo.seconds_at(1.0f), 0.5f);
  EXPECT_EQ(tempo.span_seconds(3.0f, 1.0f), 0.5f);
  EXPECT_EQ(tempo.seconds_at(16.0f), 8.0f);
}

TEST(Tempo, RisingTempoShortensLaterBeats) {
  const Tempo tempo{120.0f, 2.0f, 16.0f};
  EXPECT_EQ(tempo.seconds_at(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(tempo.seconds_at(16.0f), 8.0f * std::log(2.0f));  // about 5.545 s
  EXPECT_EQ(tempo.span_seconds(0.0f, 16.0f), tempo.seconds_at(16.0f));
  EXPECT_LT(tempo.span_seconds(8.0f, 8.0f), tempo.span_seconds(0.0f, 8.0f));
  // The ramp continues past its end on the same line: beats keep shortening.
  EXPECT_LT(tempo.span_seconds(24.0f, 1.0f), tempo.span_seconds(16.0f, 1.0f));
}

TEST(Tempo, RatioWithinTheThresholdOfOneIsConstant) {
  const Tempo nearly{120.0f, 1.00005f, 16.0f};
  EXPECT_EQ(nearly.seconds_at(4.0f), 2.0f);
  const Tempo ramped{120.0f, 1.0002f, 16.0f};
  EXPECT_NE(ramped.seconds_at(4.0f), 2.0f);
  EXPECT_NEAR(ramped.seconds_at(4.0f), 2.0f, 1e-3f);
}

TEST(Tempo, SpanEndIsRoundedToAFloatBeforeMapping) {
  // At beat 2^24 a float cannot hold the next beat: the note has no duration,
  // rather than the half second a span computed from its length would give.
  const Tempo tempo{120.0f, 1.0f, 1.0f};
  EXPECT_EQ(tempo.span_seconds(16777216.0f, 1.0f), 0.0f);
}

TEST(RenderingTempo, RaisesEachValueToItsLowerBoundAndNaNToTheBound) {
  const Tempo bounds{1.0f, 0.001f, 1.1920929e-7f};
  EXPECT_EQ(rendering_tempo({0.0f, 0.0f}, 0.0f), bounds);
  EXPECT_EQ(rendering_tempo({-90.0f, -2.0f}, -8.0f), bounds);
  EXPECT_EQ(rendering_tempo({kNaN, kNaN}, kNaN), bounds);
  EXPECT_EQ(rendering_tempo({-kNaN, -kNaN}, -kNaN), bounds);
  EXPECT_EQ(rendering_tempo({90.0f, 1.5f}, 32.0f), (Tempo{90.0f, 1.5f, 32.0f}));
  EXPECT_EQ(rendering_tempo(SongTempo{}, 8.0f), (Tempo{120.0f, 1.0f, 8.0f}));
}

TEST(RenderingTempo, ExplicitLengthSetsTheRamp) {
  // 120 bpm doubling over 8 beats reaches 240 bpm there: the ninth beat lasts
  // about a quarter second.
  const Tempo tempo = rendering_tempo({120.0f, 2.0f}, 8.0f);
  EXPECT_NEAR(tempo.span_seconds(8.0f, 1.0f), 0.25f, 0.02f);
}

}  // namespace
}  // namespace melodrome::song
