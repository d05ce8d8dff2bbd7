/*
 * Tests tunings built from a list of step ratios and a period: default_tuning, equal_tuning,
 * normalise, and pitch_to_frequency_in, which maps a pitch in steps to a frequency through whole
 * periods, a step's ratio and geometric interpolation between neighbouring steps.
 */
#include "src/song/tuning.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/song/float_math.hpp"

namespace melodrome::song {
namespace {

TEST(Tuning, DefaultIsTwelveRoundedSemitonesOverAnOctave) {
  const Tuning& tuning = default_tuning();
  ASSERT_EQ(tuning.ratios.size(), 12u);
  EXPECT_EQ(tuning.period, 2.0f);
  EXPECT_EQ(tuning.ratios[0], 1.0f);
  EXPECT_EQ(tuning.ratios[1], 1.0594631f);
  EXPECT_EQ(tuning.ratios[7], 1.4983071f);
  EXPECT_EQ(tuning.ratios[11], 1.8877486f);
}

TEST(Tuning, EqualDivisions) {
  const Tuning twelve = equal_tuning(12);
  ASSERT_EQ(twelve.ratios.size(), 12u);
  // equal_tuning(12) need only match the default ratios within four float ulps, not bit for bit.
  for (std::size_t k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(twelve.ratios[k], default_tuning().ratios[k]) << k;
  // Zero and one divisions both give the lone ratio 1 over a period of 2.
  EXPECT_EQ(equal_tuning(0), (Tuning{{1.0f}, 2.0f}));
  EXPECT_EQ(equal_tuning(1), (Tuning{{1.0f}, 2.0f}));
  EXPECT_EQ(equal_tuning(2), (Tuning{{1.0f, math::exp2(0.5f)}, 2.0f}));
}

TEST(Tuning, NormalisationIsRelativeToTheFirstStepUnlessItIsZeroOrOne) {
  const struct {
    std::vector<float> written;
    std::vector<float> normalised;
  } cases[] = {
      {{}, {1.0f}},
      {{2.0f, 3.0f, 4.0f}, {1.0f, 1.5f, 2.0f}},
      {{0.0f, 1.0f, 2.0f}, {0.0f, 1.0f, 2.0f}},
      {{1.0f, 1.125f, 0.5f}, {1.0f, 1.125f, 0.5f}},  // not sorted
      {{-2.0f, 4.0f}, {1.0f, -2.0f}},
  };
  // Each ratio is divided by the first, so {-2, 4} gives 4 / -2 = -2; an empty list becomes {1}, a
  // first of 0 or 1 leaves the list as it is, and order and period are untouched.
  for (const auto& c : cases) {
    Tuning tuning{c.written, 3.0f};
    normalise(tuning);
    EXPECT_EQ(tuning.ratios, c.normalised);
    EXPECT_EQ(tuning.period, 3.0f);
  }
}

TEST(PitchToFrequency, DefaultTuningAtA440) {
  const Tuning& tuning = default_tuning();
  EXPECT_EQ(pitch_to_frequency_in(tuning, 0.0f, 440.0f), 440.0f);
  EXPECT_EQ(pitch_to_frequency_in(tuning, 12.0f, 440.0f), 880.0f);
  EXPECT_EQ(pitch_to_frequency_in(tuning, -12.0f, 440.0f), 220.0f);
  EXPECT_EQ(pitch_to_frequency_in(tuning, 24.0f, 440.0f), 1760.0f);
  EXPECT_EQ(pitch_to_frequency_in(tuning, 7.0f, 440.0f), 440.0f * 1.4983071f);
  // Pitch -5 is step 7 of the period below, period^-1 * 1.4983071, hence the grouping in the
  // expected value.
  EXPECT_EQ(pitch_to_frequency_in(tuning, -5.0f, 440.0f), 440.0f * (0.5f * 1.4983071f));
  EXPECT_FLOAT_EQ(pitch_to_frequency_in(tuning, 0.5f, 440.0f), 452.89298f);  // 440 * 2^(1/24)
  // Between the last step and the next period's first.
  EXPECT_FLOAT_EQ(pitch_to_frequency_in(tuning, 11.5f, 440.0f), 440.0f * 1.9430639f);  // 2^(23/24)
}

TEST(PitchToFrequency, InterpolatesGeometricallyAndWrapsIntoTheNextPeriod) {
  const Tuning tuning{{1.0f, 1.5f}, 2.0f};
  // Pitch 1.5 lies halfway from step 1 (1.5) to the next period's first step (2), so the ratio is
  // 1.5 * (2 / 1.5)^0.5 = sqrt(3).
  EXPECT_EQ(pitch_to_frequency_in(tuning, 1.5f, 100.0f), 100.0f * (1.5f * math::pow(2.0f / 1.5f, 0.5f)));
  EXPECT_FLOAT_EQ(pitch_to_frequency_in(tuning, 1.5f, 100.0f), 173.20508f);  // 100 * sqrt(3)
  EXPECT_EQ(pitch_to_frequency_in(tuning, -1.0f, 100.0f), 75.0f);
  EXPECT_EQ(pitch_to_frequency_in(tuning, 3.0f, 100.0f), 300.0f);

  const Tuning with_zero{{0.0f, 1.0f, 2.0f}, 2.0f};
  EXPECT_EQ(pitch_to_frequency_in(with_zero, 0.0f, 440.0f), 0.0f);

  // A tuning built by hand without ratios: every step is a whole period.
  const Tuning empty{{}, 2.0f};
  // With no ratios, pitch p gives 2^p: pitch 3 is 8 * 100 Hz.
  EXPECT_EQ(pitch_to_frequency_in(empty, 3.0f, 100.0f), 800.0f);
  EXPECT_FLOAT_EQ(pitch_to_frequency_in(empty, 0.5f, 100.0f), 141.42136f);
}

TEST(PitchToFrequency, ExtremePitchesDoNotFail) {
  const Tuning& tuning = default_tuning();
  // NaN and infinite pitches give NaN, while a huge pitch overflows to infinity and a huge
  // negative one reaches 0.
  EXPECT_TRUE(std::isnan(pitch_to_frequency_in(tuning, std::nanf(""), 440.0f)));
  EXPECT_TRUE(std::isnan(pitch_to_frequency_in(tuning, std::numeric_limits<float>::infinity(), 440.0f)));
  EXPECT_EQ(pitch_to_frequency_in(tuning, 1e30f, 440.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(pitch_to_frequency_in(tuning, -1e30f, 440.0f), 0.0f);
}

}  // namespace
}  // namespace melodrome::song
