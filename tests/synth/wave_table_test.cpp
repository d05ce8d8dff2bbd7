/*
 * Tests the wave table readers in wave_table.hpp. table_sample treats a table as one cycle of 2π,
 * interpolates linearly between entries and wraps from the last entry back to the first.
 * fmod_two_pi must match std::fmod bit for bit in double and in float. The fast paths of
 * table_sample must match testing::literal_table_sample, and the batch adders must match single
 * reads summed one by one. table_sample_reduced must match table_sample on phases that are already
 * reduced. Each random loop stops once ten failures are counted, so a broken build reports
 * briefly.
 */
#include "src/synth/wave_table.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/synth/reference_voice.hpp"

namespace melodrome::synth {
namespace {

TEST(TableSample, InterpolatesAndWrapsAtTheEnd) {
  const std::vector<float> table = {0.0f, 10.0f, 20.0f, 30.0f};
  // An empty table reads 0 at any phase.
  EXPECT_EQ(table_sample({}, 1.0), 0.0f);
  EXPECT_EQ(table_sample(table, 0.0), 0.0f);
  // A quarter cycle over four entries is position 4 × 0.25 = 1, exactly entry 1, so no
  // interpolation error is allowed.
  EXPECT_EQ(table_sample(table, static_cast<double>(kTwoPi / 4.0f)), 10.0f);
  // One eighth of a cycle is position 0.5, half-way from 0 to 10, giving 5.
  EXPECT_FLOAT_EQ(table_sample(table, static_cast<double>(kTwoPi * 0.125f)), 5.0f);
  // Past the last entry the read runs towards the first one.
  EXPECT_FLOAT_EQ(table_sample(table, static_cast<double>(kTwoPi * 0.875f)), 15.0f);
  // Just below 2π the position is just below 4, almost all the way from entry 3 (30) back round to
  // entry 0 (0), so the value is near 0 and not near 30.
  EXPECT_NEAR(table_sample(table, std::nextafter(kTwoPiWide, 0.0)), 0.0f, 1e-4f);
  // Exactly 2π reduces to phase 0 and reads entry 0 exactly.
  EXPECT_EQ(table_sample(table, kTwoPiWide), 0.0f);
  // Negative phases and phases of later cycles read the same cycle.
  EXPECT_FLOAT_EQ(table_sample(table, -static_cast<double>(kTwoPi * 0.125f)), 15.0f);
  // A thousand whole cycles plus a quarter still lands on entry 1.
  EXPECT_FLOAT_EQ(table_sample(table, kTwoPiWide * 1000.0 + static_cast<double>(kTwoPi / 4.0f)),
                  10.0f);
  // A NaN phase gives NaN and not some table entry.
  EXPECT_TRUE(std::isnan(table_sample(table, std::nan(""))));
}

TEST(TableSample, JustBelowTwoPiReadsBetweenLastAndFirst) {
  const std::vector<float> ramp = [] {
    std::vector<float> t(256);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(i);
    return t;
  }();
  // Half-way between entry 255 and entry 0.
  const double theta = static_cast<double>(kTwoPi * (255.5f / 256.0f));
  // 255.5/256 of the cycle is position 255.5, so the read mixes entry 255 and entry 0 equally:
  // (255 + 0) / 2 = 127.5.
  EXPECT_NEAR(table_sample(ramp, theta), 127.5f, 0.01f);
}

/// Asserts that the fast reduction gives std::fmod's bits for theta.
::testing::AssertionResult same_as_fmod(double theta) {
  const double fast = fmod_two_pi(theta);
  const double slow = std::fmod(theta, kTwoPiWide);
  // Comparing bits rather than with == counts -0.0 and +0.0 as different, so the sign of a zero
  // remainder must match too. NaN results match only when their bits agree.
  if (std::bit_cast<std::uint64_t>(fast) == std::bit_cast<std::uint64_t>(slow)) {
    return ::testing::AssertionSuccess();
  }
  // Hexfloat prints every bit, so a one-ulp difference shows in the message.
  return ::testing::AssertionFailure() << "theta " << std::hexfloat << theta << ": fast " << fast
                                       << ", fmod " << slow;
}

::testing::AssertionResult same_as_fmod(float x) {
  const float fast = fmod_two_pi(x);
  // The float form is checked against fmod with the single-precision kTwoPi, not the double one.
  const float slow = std::fmod(x, kTwoPi);
  if (std::bit_cast<std::uint32_t>(fast) == std::bit_cast<std::uint32_t>(slow)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "x " << std::hexfloat << x << ": fast " << fast
                                       << ", fmod " << slow;
}

TEST(FmodTwoPi, BitEqualToTheLibraryNearMultiplesOfTwoPi) {
  // The hard cases: a few units in the last place either side of k * 2pi,
  // where an estimated quotient is most likely to be one off.
  std::size_t failures = 0;
  for (std::int64_t k = 0; k < 250000 && failures < 10; ++k) {
    const double multiple = static_cast<double>(k) * kTwoPiWide;
    double below = multiple;
    double above = multiple;
    // Steps 0 to 3 units in the last place out from the multiple, checking each phase and its
    // negation. At step 0 below and above are the multiple itself.
    for (int ulp = 0; ulp < 4; ++ulp) {
      for (double theta : {below, above, -below, -above}) {
        if (!same_as_fmod(theta)) ++failures;
        EXPECT_TRUE(same_as_fmod(theta));
      }
      // For k = 0 the multiple is 0, so below walks into the smallest negative denormals.
      below = std::nextafter(below, -1.0);
      above = std::nextafter(above, 1e300);
    }
  }
  // Multiples far out, up to the fast path's limit and past it.
  for (double k = 1e6; k < 1e9 && failures < 10; k = std::floor(k * 1.37)) {
    for (double theta : {k * kTwoPiWide, std::nextafter(k * kTwoPiWide, 0.0),
                         std::nextafter(k * kTwoPiWide, 1e300)}) {
      if (!same_as_fmod(theta)) ++failures;
      EXPECT_TRUE(same_as_fmod(theta));
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(FmodTwoPi, BitEqualToTheLibraryOverMillionsOfPhases) {
  // The fixed seed makes every run draw the same phases.
  std::mt19937_64 random(20261216);
  std::size_t failures = 0;
  for (double range : {1.0, 10.0, 1e3, 1e6, 1e9, 3e9, 1e12, 1e300}) {
    std::uniform_real_distribution<double> uniform(-range, range);
    // The library is slow on huge values; a few of those suffice.
    const int count = range > 1e10 ? 2000 : 400000;
    for (int i = 0; i < count && failures < 10; ++i) {
      if (!same_as_fmod(uniform(random))) ++failures;
    }
  }
  // Every bit pattern is fair game for the single-precision form.
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 1000000 && failures < 10; ++i) {
    // Random 32-bit patterns include NaNs, infinities, denormals and both zeros, so the float form
    // must reproduce the library's bits on all of them.
    if (!same_as_fmod(std::bit_cast<float>(bits(random)))) ++failures;
  }
  // Accumulated phases, as an oscillator builds them.
  double phase = 0.0;
  // 261.63 × 2π / 44100 is about 0.0373 radians per step, computed in float. After two million
  // steps the phase is near 74600, and it carries the rounding that repeated addition builds up.
  const double increment = static_cast<double>(261.63f * kTwoPi / 44100.0f);
  for (int i = 0; i < 2000000 && failures < 10; ++i, phase += increment) {
    if (!same_as_fmod(phase)) ++failures;
  }
  EXPECT_EQ(failures, 0u);

  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Both zeros, the smallest denormals, exact ±2π, the fast reduction limit and its lower
  // neighbour, both infinities and the largest double.
  for (double theta : {0.0, -0.0, 5e-324, -5e-324, 1e-300, kTwoPiWide, -kTwoPiWide,
                       detail::kFastReductionLimit, std::nextafter(detail::kFastReductionLimit, 0.0),
                       kInf, -kInf, std::numeric_limits<double>::max()}) {
    EXPECT_TRUE(same_as_fmod(theta));
  }
  // Only NaN-ness is checked here, not the NaN's bits.
  EXPECT_TRUE(std::isnan(fmod_two_pi(std::nan(""))));
}

TEST(TableSample, FastPathsReadWhatTheLiteralReadGives) {
  // The literal read reduces with the library fmod and checks every bound;
  // the fast paths must give its bits for every kind of phase.
  const auto saw = standard_waveform("saw", kTableSize).value();
  // Seven entries, not kTableSize, and including both zeros, so the fast paths are checked on
  // another length and must keep the sign of a zero entry.
  const std::vector<float> odd = {0.25f, -1.0f, 3.0f, 0.0f, -0.0f, 7.5f, 1e-3f};
  std::mt19937_64 random(99);
  std::size_t failures = 0;
  const auto check = [&](double theta) {
    for (const auto* table : {&saw, &odd}) {
      const float fast = table_sample(*table, theta);
      const float literal = testing::literal_table_sample(*table, theta);
      if (std::bit_cast<std::uint32_t>(fast) != std::bit_cast<std::uint32_t>(literal)) {
        ++failures;
        ADD_FAILURE() << "theta " << theta << ": " << fast << " vs " << literal;
      }
    }
  };
  for (double range : {1.0, 7.0, 1e4, 1e9, 1e12}) {
    std::uniform_real_distribution<double> uniform(-range, range);
    for (int i = 0; i < 200000 && failures < 10; ++i) check(uniform(random));
  }
  // Multiples of 2π from -2000 to 1999 and their neighbours are where a reduction is most easily
  // one cycle off.
  for (std::int64_t k = -2000; k < 2000 && failures < 10; ++k) {
    const double multiple = static_cast<double>(k) * kTwoPiWide;
    for (double theta : {multiple, std::nextafter(multiple, -1e300), std::nextafter(multiple, 1e300)}) {
      check(theta);
    }
  }
  for (double theta : {0.0, -0.0, detail::kFastReductionLimit, -detail::kFastReductionLimit,
                       std::numeric_limits<double>::infinity()}) {
    check(theta);
  }
  EXPECT_EQ(failures, 0u);
}

TEST(TableSample, ReadsOfManyPhasesAddWhatSingleReadsGive) {
  // Runs of phases as oscillators make them, forwards and otherwise, mixed
  // within one run and across the chunks the run is read in.
  const auto saw = standard_waveform("saw", kTableSize).value();
  // A one-entry table interpolates its single entry with itself, so every phase must read 0.75.
  const std::vector<float> single = {0.75f};
  const std::vector<float> odd = {0.25f, -1.0f, 3.0f, 0.0f, -0.0f, 7.5f, 1e-3f};
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> forward(0.0, 3e4);
  // On a mixed run a draw of 0 (one in twenty) swaps the phase for a special. A second draw modulo
  // 10 picks which one.
  std::uniform_int_distribution<int> kind(0, 19);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double specials[] = {-0.0, kTwoPiWide, std::nextafter(kTwoPiWide, 0.0), -1.5, std::nan(""),
                             kInf, -kInf, detail::kFastReductionLimit,
                             std::nextafter(detail::kFastReductionLimit, 0.0), 1e12};
  std::size_t failures = 0;
  for (const auto* table : {&saw, &single, &odd}) {
    // 63, 64 and 65 bracket a run length of 64. The values 1 and 300 cover a lone phase and a run
    // several times that length.
    for (std::size_t count : {1u, 63u, 64u, 65u, 300u}) {
      for (bool mixed : {false, true}) {
        std::vector<double> thetas(count);
        for (double& theta : thetas) {
          theta = forward(random);
          if (mixed && kind(random) == 0) theta = specials[kind(random) % std::size(specials)];
        }
        const float weight = 0.3f;
        // The sums start at 0.125 and not 0, so the batch must add to what is there and not
        // overwrite it.
        std::vector<float> sums(count, 0.125f);
        std::vector<float> expected = sums;
        add_table_samples(*table, weight, thetas.data(), sums.data(), count);
        for (std::size_t k = 0; k < count; ++k) {
          // The expected value uses the same float expression, sum + weight × sample, so bit
          // equality requires the batch to round each step the same way.
          expected[k] = expected[k] + weight * table_sample(*table, thetas[k]);
          // Every mismatch counts towards the total, but only the first ten are reported.
          if (std::bit_cast<std::uint32_t>(sums[k]) != std::bit_cast<std::uint32_t>(expected[k]) &&
              failures++ < 10) {
            ADD_FAILURE() << "table of " << table->size() << ", theta " << thetas[k] << ": "
                          << sums[k] << " vs " << expected[k];
          }
        }
        // The forward reader is only given the unmixed runs, whose phases all come from the range
        // 0 to 3e4.
        if (mixed) continue;
        // Phases known to run forwards, times an oscillator's multiplier.
        for (double multiplier : {1.0, 0.0, 0.995, 2.0, 27.0}) {
          std::vector<float> forward_sums(count, -0.5f);
          std::vector<float> forward_expected = forward_sums;
          add_forward_table_samples(*table, weight, multiplier, thetas.data(), forward_sums.data(), count);
          for (std::size_t k = 0; k < count; ++k) {
            forward_expected[k] =
                forward_expected[k] + weight * table_sample(*table, multiplier * thetas[k]);
            if (std::bit_cast<std::uint32_t>(forward_sums[k]) !=
                    std::bit_cast<std::uint32_t>(forward_expected[k]) &&
                failures++ < 10) {
              ADD_FAILURE() << "table of " << table->size() << ", " << multiplier << " * " << thetas[k]
                            << ": " << forward_sums[k] << " vs " << forward_expected[k];
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(TableSample, ReducedPhasesReadAsFullOnes) {
  // Modulation phases come already reduced in single precision; their
  // shortcut must read exactly what the full read gives.
  const auto table = standard_waveform("triangle", kTableSize).value();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-50.0f, 50.0f);
  std::size_t failures = 0;
  for (int i = 0; i < 300000 && failures < 10; ++i) {
    // The draw is reduced in float first, so x lies in the range table_sample_reduced is given.
    const float x = fmod_two_pi(uniform(random));
    const float fast = table_sample_reduced(table, x);
    const float full = table_sample(table, static_cast<double>(x));
    if (std::bit_cast<std::uint32_t>(fast) != std::bit_cast<std::uint32_t>(full)) {
      ++failures;
      ADD_FAILURE() << "x " << x << ": " << fast << " vs " << full;
    }
  }
  // Both zeros, the largest float below 2π with either sign, and a tiny negative phase.
  for (float x : {0.0f, -0.0f, std::nextafter(kTwoPi, 0.0f), -std::nextafter(kTwoPi, 0.0f), -1e-30f}) {
    EXPECT_EQ(table_sample_reduced(table, x), table_sample(table, static_cast<double>(x))) << x;
  }
}

}  // namespace
}  // namespace melodrome::synth
