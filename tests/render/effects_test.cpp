/*
 * Checks apply_effects through the fixture's processed helper. The first tests cover the chain as
 * a whole: empty and one-frame buffers, fresh state on every run, list order, and the song-level
 * effects that the chain passes over. The rest check each effect's arithmetic against expectations
 * rebuilt in the test: one-pole filters against a double-precision alpha, the equaliser's
 * crossover and fused band sum, the bitcrusher's grid and the compressor's gain smoothing. The
 * references repeat the effects' formulas, so changing a coefficient formula in an effect means
 * changing the matching reference here.
 */
#include "src/render/effects/effects.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <vector>

#include "effects_fixture.hpp"
#include "src/song/float_math.hpp"
#include "src/render/effects/effect_support.hpp"
#include "src/render/effects/eq.hpp"

namespace melodrome::render {
namespace {

using testing::channel;
using testing::Parameters;
using testing::processed;
using testing::stereo;

/// One effect of every kind, with settings that change a signal.
std::vector<song::Effect> every_kind() {
  // The Bitcrusher's 3 bits put values on a grid of eighths, which the one-frame test relies on.
  // DelaySync and NamedReverb are among the entries that EffectsOfTheSongAreSkipped shows the
  // chain leaving alone.
  return {song::Lowpass{800.0f},
          song::Highpass{200.0f},
          song::LowpassParam{5000.0f, 300.0f, "dark"},
          song::HighpassParam{500.0f, 20.0f, "thin"},
          song::Echo{0.001f, 0.5f, 0.4f},
          song::Tremolo{5.0f, 0.7f},
          song::Bitcrusher{3},
          song::Compressor{0.2f, 4.0f, 0.001f, 0.05f},
          song::Eq{6.0f, -3.0f, 300.0f, 3000.0f},
          song::DelaySync{1.0f, 0.5f, 0.5f},
          song::Reverb{0.5f, 0.7f, 0.4f, 0.0001f},
          song::NamedReverb{"hall"}};
}

// The whole chain runs over zero samples, and processed also expects no effect to report failure
// on empty input.
TEST(Effects, EmptyBufferStaysEmpty) { EXPECT_TRUE(processed({}, every_kind()).empty()); }

TEST(Effects, EveryKindRunsOnOneFrameAndLeavesAnOddTrailingValueToTheBitcrusher) {
  for (const song::Effect& effect : every_kind()) {
    // The bitcrusher is singled out because it rounds each value on its own, paired or not: 0.7 ×
    // 8 = 5.6 rounds to 6, giving 0.75.
    const bool crusher = std::holds_alternative<song::Bitcrusher>(effect);
    const auto out = processed({0.3f, -0.6f, 0.7f}, {effect});
    // effect.index() in the failure message tells which variant alternative broke.
    ASSERT_EQ(out.size(), 3u) << effect.index();
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << effect.index();
    EXPECT_EQ(out[2], crusher ? 0.75f : 0.7f) << effect.index();  // 0.7 on a grid of eighths
    // A lone value is no frame at all.
    EXPECT_EQ(processed({0.7f}, {effect})[0], crusher ? 0.75f : 0.7f) << effect.index();
  }
}

// Two runs over the same 400-sample sine must match exactly, so no filter, echo or compressor
// state may carry over between calls; the final inequality checks that the chain changes the
// signal at all.
TEST(Effects, EachRunStartsFromCleanState) {
  std::vector<float> signal;
  for (int i = 0; i < 400; ++i) signal.push_back(std::sin(0.05f * static_cast<float>(i)));
  const auto once = processed(signal, every_kind());
  EXPECT_EQ(processed(signal, every_kind()), once);
  EXPECT_NE(once, signal);
}

TEST(Effects, RunInListOrder) {
  // Halved then crushed to halves: 0.3 rounds up to 0.5. Crushed then halved: 0.6 → 0.5 → 0.25.
  const song::Effect halve = song::Tremolo{1.0f, 1.0f};  // the first frame is multiplied by 0.5
  // One bit gives a grid of halves, with ties rounded away from zero.
  const song::Effect crush = song::Bitcrusher{1};
  EXPECT_EQ(processed({0.6f, 0.6f}, {halve, crush}), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(processed({0.6f, 0.6f}, {crush, halve}), (std::vector<float>{0.25f, 0.25f}));
}

// Even with strong settings these two effects leave every sample bit for bit as it was, so
// apply_effects does not process them.
TEST(Effects, EffectsOfTheSongAreSkipped) {
  const std::vector<float> signal = {0.1f, -0.2f, 0.3f, -0.4f};
  EXPECT_EQ(processed(signal, {song::DelaySync{1.0f, 0.9f, 1.0f}, song::NamedReverb{"hall"}}), signal);
}

// Filters

/// α of a one-pole filter at `cutoff_hz`, in double precision.
double reference_alpha(double cutoff_hz) { return 1.0 - std::exp(-2.0 * std::numbers::pi * cutoff_hz / 44100.0); }

// A one-pole lowpass moves y toward x by alpha of the gap each frame. At 1000 Hz alpha is about
// 0.133, so a step of 1 from rest gives 0.133 on the first frame. The right channel, at −2, must
// track the same fraction independently.
TEST(Filters, LowpassFollowsAStepByAlphaOfTheDistance) {
  const double alpha = reference_alpha(1000.0);
  const auto out = processed(stereo({1.0f, 1.0f, 1.0f}, {-2.0f, -2.0f, -2.0f}), {song::Lowpass{1000.0f}});
  double y = 0.0;
  for (std::size_t f = 0; f < 3; ++f) {
    // After n frames this gives y = 1 − (1 − alpha)^n.
    y += (1.0 - y) * alpha;
    EXPECT_FLOAT_EQ(out[2 * f], static_cast<float>(y)) << f;
    EXPECT_FLOAT_EQ(out[2 * f + 1], static_cast<float>(-2.0 * y)) << f;
  }
}

// With the formula, −100 Hz would give a negative alpha and NaN a NaN, so silence for all three
// means any cutoff that is not positive is treated as alpha 0, where y never leaves 0.
TEST(Filters, LowpassAtCutoffZeroOrBelowIsSilent) {
  for (const float cutoff : {0.0f, -100.0f, std::nanf("")}) {
    EXPECT_EQ(processed({0.5f, -1.0f, 0.25f, 0.75f}, {song::Lowpass{cutoff}}),
              (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}))
        << cutoff;
  }
}

TEST(Filters, HighpassAtCutoffZeroPassesTheSignal) {
  // Dyadic values, so that y + x − x_prev is exact.
  const std::vector<float> signal = {0.5f, -1.0f, 0.25f, 0.75f, -0.125f, 0.0f};
  // As with the lowpass, a negative cutoff is handled like zero.
  for (const float cutoff : {0.0f, -100.0f}) EXPECT_EQ(processed(signal, {song::Highpass{cutoff}}), signal);
}

// The highpass keeps a = 1 − alpha of y_prev + x − x_prev. For a constant input, x − x_prev is 0
// after the first frame, so the output decays as a, a², a³, about 0.867, 0.752 and 0.652 at 1000
// Hz.
TEST(Filters, HighpassRemovesAConstantByTheSameCoefficient) {
  const double a = 1.0 - reference_alpha(1000.0);
  const auto out = channel(processed(stereo({1.0f, 1.0f, 1.0f}, {0, 0, 0}), {song::Highpass{1000.0f}}), 0);
  EXPECT_FLOAT_EQ(out[0], static_cast<float>(a));
  EXPECT_FLOAT_EQ(out[1], static_cast<float>(a * a));
  EXPECT_FLOAT_EQ(out[2], static_cast<float>(a * a * a));
}

// A Param filter moves its cutoff from the first value toward the second by the named parameter:
// 0.25 gives 1000 + (200 − 1000) × 0.25 = 800 Hz and 1 gives 200 Hz. A name missing from the map
// acts as 0, which leaves the first cutoff.
TEST(Filters, ParameterFormsTakeTheirCutoffFromTheSongParameter) {
  std::vector<float> signal;
  for (int i = 0; i < 64; ++i) signal.push_back(std::cos(0.7f * static_cast<float>(i)));
  const Parameters parameters = {{"open", 0.25f}, {"shut", 1.0f}};
  const struct {
    song::Effect param;
    song::Effect fixed;
  } cases[] = {
      {song::LowpassParam{1000.0f, 200.0f, "open"}, song::Lowpass{800.0f}},
      {song::LowpassParam{1000.0f, 200.0f, "shut"}, song::Lowpass{200.0f}},
      {song::LowpassParam{1000.0f, 200.0f, "missing"}, song::Lowpass{1000.0f}},
      {song::HighpassParam{1000.0f, 200.0f, "open"}, song::Highpass{800.0f}},
      {song::HighpassParam{1000.0f, 200.0f, "missing"}, song::Highpass{1000.0f}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The fixed form runs without parameters, so equality shows that the Param form differs only
    // in where its cutoff comes from.
    EXPECT_EQ(processed(signal, {cases[i].param}, 44100, parameters), processed(signal, {cases[i].fixed}))
        << "case " << i;
  }
}

// Equaliser

TEST(Eq, GainsOfZeroDecibelsLeaveTheBufferUntouched) {
  // Zero dB makes both gains exactly 1, so the buffer must come back bit for bit, including a tiny
  // 1e-30, a sample far above full scale and the odd trailing value.
  const std::vector<float> signal = {0.3f, -0.7f, 1e-30f, 5.0f, -0.1f};
  EXPECT_EQ(processed(signal, {song::Eq{0.0f, 0.0f, 300.0f, 3000.0f}}), signal);
}

TEST(Eq, CrossoverIsTheMeanOfTheTwoFrequencies) {
  // 1650 Hz is the mean of 300 and 3000, the frequencies the other Eq cases spell out.
  EXPECT_EQ(eq_crossover_hz(song::Eq{6.0f, 0.0f}), 1650.0f);
  // Summed in double precision: two large frequencies do not overflow.
  EXPECT_EQ(eq_crossover_hz(song::Eq{0.0f, 0.0f, 3e38f, 3e38f}), 3e38f);
}

// The equaliser keeps a one-pole lowpass band at the crossover and outputs x·gh + (gl − gh)·low. A
// settled constant therefore gets gl, about 1.995. On the first frame low is only alpha, so the
// output is gh + (gl − gh)·alpha.
TEST(Eq, LowGainAppliesBelowTheCrossoverAndHighGainAbove) {
  const double gl = std::pow(10.0, 6.0 / 20.0);
  const double gh = std::pow(10.0, -6.0 / 20.0);
  const double alpha = reference_alpha(1650.0);
  // A constant: the first frame is mostly "rest", later frames settle on the low gain.
  const auto out = channel(
      processed(stereo(std::vector<float>(200, 1.0f), std::vector<float>(200, 0.0f)), {song::Eq{6.0f, -6.0f}}), 0);
  EXPECT_FLOAT_EQ(out[0], static_cast<float>(gh + (gl - gh) * alpha));
  EXPECT_FLOAT_EQ(out[199], static_cast<float>(gl));
  // A Nyquist-rate alternation keeps a low band of α / (2 − α) of its level.
  std::vector<float> alternating;
  for (int i = 0; i < 200; ++i) alternating.push_back(i % 2 == 0 ? 1.0f : -1.0f);
  const auto high = channel(processed(stereo(alternating, alternating), {song::Eq{6.0f, -6.0f}}), 1);
  // At steady state low = c·x, with c = −(1 − α)c + α, so c = α / (2 − α). Both channels get the
  // alternation, and the right one is checked.
  EXPECT_NEAR(std::fabs(high[199]), gh + (gl - gh) * alpha / (2.0 - alpha), 1e-6);
}

TEST(Eq, AddsTheTwoBandsInOneRoundingStep) {
  // Gains and inputs that are not sums of a few powers of two, so that a
  // product rounded before the sum gives other bits.
  const song::Eq eq{3.0f, -5.0f, 200.0f, 3100.0f};
  const std::vector<float> input = {0.7f, -0.123f, 0.31f, 0.9f, -0.55f, 0.0f, 0.2f, 0.61f};
  const auto out = channel(processed(stereo(input, input), {eq}), 0);
  // The reference uses the library's float pow and exp and kTwoPi, so its gains and alpha round in
  // the same single-precision steps as the effect.
  const float low_gain = song::math::pow(10.0f, eq.low_gain_db / 20.0f);
  const float high_gain = song::math::pow(10.0f, eq.high_gain_db / 20.0f);
  const float alpha = 1.0f - song::math::exp(-kTwoPi * eq_crossover_hz(eq) / 44100.0f);
  float low = 0.0f;
  bool fused_matters = false;
  for (std::size_t f = 0; f < input.size(); ++f) {
    low = low + (input[f] - low) * alpha;
    // std::fma rounds x·high_gain + (low_gain − high_gain)·low only once, while the gain
    // difference times low is rounded first.
    const float expected = std::fma(input[f], high_gain, (low_gain - high_gain) * low);
    fused_matters = fused_matters || expected != input[f] * high_gain + (low_gain - high_gain) * low;
    // Comparing bit patterns makes even a one-ulp difference fail.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[f]), std::bit_cast<std::uint32_t>(expected)) << f;
  }
  // At least one of the eight frames has to differ between the fused and unfused sums; otherwise
  // the comparison could not tell the two apart.
  EXPECT_TRUE(fused_matters);
}

// Bit crusher

TEST(Bitcrusher, RoundsEveryValueToTheGridHalvesAwayFromZero) {
  // The grid step is 2^−bits. At 16 bits, 0.1 × 65536 = 6553.6 rounds to 6554. Bits of 0 act as 1
  // and bits above 16 act as 16, and a value already on the grid, such as 1.5, is not clamped to
  // full scale.
  const struct {
    std::uint8_t bits;
    float in, out;
  } cases[] = {
      {1, 0.3f, 0.5f},
      {1, 0.25f, 0.5f},
      {1, -0.25f, -0.5f},
      {1, 0.2f, 0.0f},
      {0, 0.3f, 0.5f},
      {2, 0.375f, 0.5f},
      {2, -0.375f, -0.5f},
      {2, 0.3f, 0.25f},
      {16, 0.1f, 6554.0f / 65536.0f},
      {200, 0.1f, 6554.0f / 65536.0f},
      {8, 1.5f, 1.5f},
  };
  for (const auto& c : cases) {
    // Each input is a lone value, which the crusher still rounds even though it forms no frame.
    EXPECT_EQ(processed({c.in}, {song::Bitcrusher{c.bits}})[0], c.out) << "bits " << int{c.bits} << ", input " << c.in;
  }
}

// Compressor

TEST(Compressor, ThresholdOneLeavesAFullScaleSignalUnchanged) {
  // Levels of 1 or below never exceed threshold 1, so the gain stays 1 and every sample, ±1
  // included, passes unchanged; the zero attack and release then have no effect.
  const std::vector<float> signal = {1.0f, -1.0f, 0.5f, 0.999f, -0.3f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(processed(signal, {song::Compressor{1.0f, 10.0f, 0.0f, 0.0f}}), signal);
}

TEST(Compressor, GainStepsTowardsItsTargetByTheWholeExponential) {
  // Threshold 0.5, ratio 2, a level of 1 in the louder channel: target (0.5 + 0.5 / 2) / 1 = 0.75,
  // reached from 1 by exp(−1 / (attack · SR)) of the distance each frame.
  const song::Compressor compressor{0.5f, 2.0f, 0.001f, 0.01f};
  const double ea = std::exp(-1.0 / (0.001 * 44100.0));
  const double er = std::exp(-1.0 / (0.01 * 44100.0));
  // Frames 0–2 have the louder channel at ±1, frame 3 is silent, and frame 4 sits exactly at the
  // 0.5 threshold in the left channel.
  const auto out = processed(stereo({0.2f, 0.2f, 0.2f, 0.0f, 0.5f}, {-1.0f, 1.0f, -1.0f, 0.0f, 0.0f}), {compressor});
  double g = 1.0;
  for (std::size_t f = 0; f < 3; ++f) {
    g += (0.75 - g) * ea;
    EXPECT_NEAR(out[2 * f], 0.2 * g, 1e-6) << f;
    // The quieter left channel gets the same gain, so one gain per frame follows the louder
    // channel and scales both.
    EXPECT_NEAR(out[2 * f + 1], (f % 2 == 0 ? -1.0 : 1.0) * g, 1e-6) << f;
  }
  // Silence, and then a level exactly at the threshold, aim at 1 at the release pace.
  g += (1.0 - g) * er;
  // A silent frame outputs 0 whatever the gain, but the gain still moves toward 1 during it.
  EXPECT_EQ(out[6], 0.0f);
  g += (1.0 - g) * er;
  EXPECT_NEAR(out[8], 0.5 * g, 1e-6);
}

// Attack 0 and a negative release give the same output as 0.0001 s for both. The times are
// therefore kept at that floor before computing exp(−1 / (time · SR)), which would otherwise
// divide by zero or grow.
TEST(Compressor, AttackAndReleaseOfZeroActAsATenthOfAMillisecond) {
  std::vector<float> signal;
  for (int i = 0; i < 50; ++i) signal.push_back(i % 7 == 0 ? 0.9f : 0.05f);
  EXPECT_EQ(processed(signal, {song::Compressor{0.3f, 3.0f, 0.0f, -1.0f}}),
            processed(signal, {song::Compressor{0.3f, 3.0f, 0.0001f, 0.0001f}}));
}

}  // namespace
}  // namespace melodrome::render
