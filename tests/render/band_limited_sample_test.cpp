// The studio profile's sample playback: a bright sample pitched up or down
// keeps below 5 kHz about what an ideal resampler leaves there, where the
// exact profile's linear reading folds the top of the sample back down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "src/render/band_limited_sample.hpp"
#include "src/render/sample.hpp"

namespace melodrome::render {
namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kAnalysed = 8192;
constexpr std::size_t kSkip = 512;  ///< frames left out at the start, where the filter meets silence

/// A hi-hat's kind of spectrum: partials every 100 Hz from 300 Hz to 21.9 kHz
/// at scattered phases, louder towards the top.
struct Partial {
  double hz;
  double amplitude;
  double phase;
};

std::vector<Partial> bright_partials() {
  std::vector<Partial> partials;
  std::uint32_t state = 12345;
  for (double hz = 300.0; hz < 22000.0; hz += 100.0) {
    state = state * 1664525u + 1013904223u;
    partials.push_back({hz, hz / 22000.0 / 40.0, 2.0 * std::numbers::pi * (state >> 8) / 16777216.0});
  }
  return partials;
}

/// The partials heard at `speed` and below `nyquist_hz` (an ideal resampler
/// keeps just those), frames `first` .. `first + count`.
std::vector<double> partials_at(const std::vector<Partial>& partials, double speed, double nyquist_hz,
                                std::size_t first, std::size_t count) {
  std::vector<double> out(count, 0.0);
  for (const Partial& p : partials) {
    if (!(p.hz * speed < nyquist_hz)) continue;
    for (std::size_t i = 0; i < count; ++i) {
      out[i] += p.amplitude *
                std::sin(2.0 * std::numbers::pi * p.hz * speed * static_cast<double>(first + i) / kRate + p.phase);
    }
  }
  return out;
}

/// Power below 5 kHz in dB, through a Blackman-Harris window.
double power_below_5khz_db(const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<double> windowed(n);
  double window_power = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    windowed[i] = x[i] * w;
    window_power += w * w;
  }
  double power = 0.0;
  const auto bins = static_cast<std::size_t>(5000.0 / kRate * static_cast<double>(n));
  for (std::size_t k = 1; k <= bins; ++k) {
    const double step = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      re += windowed[i] * std::cos(step * static_cast<double>(i));
      im -= windowed[i] * std::sin(step * static_cast<double>(i));
    }
    power += 2.0 * (re * re + im * im);
  }
  return 10.0 * std::log10(power / window_power / static_cast<double>(n));
}

double analysed_db(const std::vector<float>& note) {
  return power_below_5khz_db(std::vector<double>(note.begin() + kSkip, note.begin() + kSkip + kAnalysed));
}

TEST(BandLimitedSample, ABrightSampleKeepsBelow5KhzWhatAnIdealResamplerKeeps) {
  const std::vector<Partial> partials = bright_partials();
  const std::vector<double> recorded = partials_at(partials, 1.0, kRate / 2, 0, 3 * (kSkip + kAnalysed));
  const std::vector<float> sample(recorded.begin(), recorded.end());
  const std::vector<song::WavePoint> unit{{0.0f, 1.0f, song::Curve::linear()}};
  const struct {
    float speed;
    double exact_over_db;  ///< the exact profile's excess over the ideal is at least this
  } cases[] = {{2.0f, 10.0}, {1.5f, 6.0}, {2.8284271f, 10.0}, {0.75f, 0.0}};
  for (const auto& c : cases) {
    const std::uint64_t n = kSkip + kAnalysed;
    const double ideal =
        power_below_5khz_db(partials_at(partials, static_cast<double>(c.speed), kRate / 2, kSkip, kAnalysed));
    const double studio = analysed_db(resample_band_limited(sample, c.speed, n));
    const double exact = analysed_db(resample_with_volume(sample, c.speed, n, unit, 1.0f));
    std::printf("speed %.3f: below 5 kHz ideal %.1f dB, studio %+.2f dB, exact %+.2f dB over it\n",
                static_cast<double>(c.speed), ideal, studio - ideal, exact - ideal);
    EXPECT_LT(std::fabs(studio - ideal), 0.5) << c.speed;
    EXPECT_GE(exact - ideal, c.exact_over_db) << c.speed;
  }
}

}  // namespace
}  // namespace melodrome::render
