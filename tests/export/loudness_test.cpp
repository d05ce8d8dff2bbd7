// The normalizing gain and the printed figures; the meter itself is held to
// the ffmpeg command's in tests/cli/loudness_test.cpp.

#include "src/export/loudness.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace melodrome::exporter {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Loudness, TheGainIsTheSmallerOfTargetAndCeilingInWholeHundredthsOfADecibel) {
  const struct {
    Loudness measured;
    double target;
    double gain_db;
    bool held;
  } cases[] = {
      {{-20.0, 5.0, -6.0}, -16.0, 4.0, false},   // the target is 4 dB up, the ceiling 5
      {{-20.0, 5.0, -3.0}, -16.0, 2.0, true},    // the ceiling is only 2 dB up
      {{-10.0, 5.0, -3.0}, -16.0, -6.0, false},  // a loud mix comes down
      {{-20.0, 5.0, 0.5}, -16.0, -1.5, true},    // over the ceiling already: down, though the target is up
      // Rounded down, so the ceiling holds: 3.456 dB becomes 3.45.
      {{-30.0, 5.0, -4.456}, -16.0, 3.45, true},
  };
  for (const auto& c : cases) {
    const auto gain = normalizing_gain(c.measured, c.target);
    ASSERT_TRUE(gain);
    EXPECT_NEAR(gain->gain_db, c.gain_db, 1e-9) << c.measured.integrated_lufs << " " << c.measured.true_peak_dbtp;
    EXPECT_EQ(gain->held_by_ceiling, c.held) << c.measured.true_peak_dbtp;
  }
  EXPECT_EQ(Normalization{}.factor(), 1.0f);
  EXPECT_EQ((Normalization{20.0, false}.factor()), 10.0f);
  EXPECT_EQ((Normalization{-6.02, false}.factor()), (Normalization{-6.0200000001, false}.factor()));
}

TEST(Loudness, SilenceHasNothingToNormalize) {
  for (const Loudness& silent : {Loudness{-kInf, 0.0, -kInf}, Loudness{-kInf, 0.0, -80.0}}) {
    const auto gain = normalizing_gain(silent, -16.0);
    ASSERT_FALSE(gain);
    EXPECT_EQ(message(gain.error()), "the mix is silent or below -70 LUFS: there is no loudness to normalize");
  }
}

TEST(Loudness, FiguresPrintToATenth) {
  const struct {
    Loudness loudness;
    std::string line;
  } cases[] = {
      {{-16.24, 4.06, -1.26}, "Loudness out.wav: -16.2 LUFS, range 4.1 LU, true peak -1.3 dBTP"},
      {{-kInf, 0.0, -kInf}, "Loudness out.wav: -inf LUFS, range 0.0 LU, true peak -inf dBTP"},
      {{-0.04, 0.0, 0.3}, "Loudness out.wav: 0.0 LUFS, range 0.0 LU, true peak 0.3 dBTP"},
  };
  for (const auto& c : cases) EXPECT_EQ(loudness_line("out.wav", c.loudness), c.line);
  EXPECT_EQ(normalized_clause({3.21, false}, {-16.0, 4.0, -3.0}), ", gain +3.2 dB to -16.0 LUFS");
  EXPECT_EQ(normalized_clause({-2.5, true}, {-13.26, 4.0, -1.0}),
            ", gain -2.5 dB to -13.3 LUFS (true peak held at -1 dBTP)");
}

}  // namespace
}  // namespace melodrome::exporter
