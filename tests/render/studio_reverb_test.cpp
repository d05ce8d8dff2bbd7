// The studio profile's reverb, measured on the impulse response of a centred
// source as an engineer would: how alike the two sides' tails are, whether
// the response repeats itself (a comb), and how fast a low and a high band
// die away. The exact reverb, beside it, shows what each figure catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "effects_fixture.hpp"
#include "src/render/effects/reverb.hpp"

namespace melodrome::render {
namespace {

using testing::channel;

constexpr double kFramesPerSecond = 44100.0;

/// The wet response of both sides to a centred impulse, `seconds` long.
std::vector<float> response(const song::Reverb& reverb, song::Profile profile, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kFramesPerSecond);
  std::vector<float> buffer(2 * frames, 0.0f);
  buffer[0] = buffer[1] = 1.0f;
  const std::vector<song::Effect> effects = {reverb};
  auto chain = EffectChain::make(effects, 44100, {}, frames, profile);
  EXPECT_TRUE(chain);
  if (chain) chain->process(buffer);
  return buffer;
}

std::vector<double> widened(const std::vector<float>& values) { return {values.begin(), values.end()}; }

/// The correlation of the two sides from `from` on.
double side_correlation(const std::vector<float>& stereo, std::size_t from) {
  double lr = 0.0, ll = 0.0, rr = 0.0;
  for (std::size_t f = from; f < stereo.size() / 2; ++f) {
    const double l = stereo[2 * f], r = stereo[2 * f + 1];
    lr += l * r;
    ll += l * l;
    rr += r * r;
  }
  return lr / std::sqrt(ll * rr);
}

/// The largest normalised autocorrelation of `x` at lags of 5 to 50 ms.
double worst_repeat(const std::vector<double>& x) {
  double energy = 0.0;
  for (double v : x) energy += v * v;
  double worst = 0.0;
  for (auto lag = static_cast<std::size_t>(0.005 * kFramesPerSecond); lag <= static_cast<std::size_t>(0.05 * kFramesPerSecond); ++lag) {
    double sum = 0.0;
    for (std::size_t n = 0; n + lag < x.size(); ++n) sum += x[n] * x[n + lag];
    worst = std::max(worst, std::fabs(sum) / energy);
  }
  return worst;
}

/// `x` through a second-order Butterworth low-pass or high-pass at `hz`.
std::vector<double> band(const std::vector<double>& x, double hz, bool high) {
  const double w = 2.0 * std::numbers::pi * hz / kFramesPerSecond;
  const double alpha = std::sin(w) / std::sqrt(2.0);
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  const double b1 = (high ? -(1.0 + c) : 1.0 - c) / a0;
  const double b0 = (high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0) / a0;
  const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
  std::vector<double> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    y[n] = b0 * x[n] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x[n], y2 = y1, y1 = y[n];
  }
  return y;
}

/// Seconds the backward-integrated energy takes from -5 dB to -25 dB, times
/// 3: the decay time to -60 dB read off its first 20 dB.
double decay_seconds(const std::vector<double>& x) {
  std::vector<double> remaining(x.size() + 1, 0.0);
  for (std::size_t n = x.size(); n-- > 0;) remaining[n] = remaining[n + 1] + x[n] * x[n];
  const auto when = [&](double db) {
    const double level = remaining[0] * std::pow(10.0, db / 10.0);
    std::size_t n = 0;
    while (n < x.size() && remaining[n] > level) ++n;
    return static_cast<double>(n) / kFramesPerSecond;
  };
  return 3.0 * (when(-25.0) - when(-5.0));
}

struct Room {
  std::string name;
  song::Reverb reverb;
};

const std::vector<Room> kRooms = {
    {"small and dry", {0.2f, 0.4f, 1.0f, 0.0f}},
    {"medium", {0.6f, 0.7f, 1.0f, 0.01f}},
    {"large and long", {1.0f, 0.85f, 1.0f, 0.03f}},
};

TEST(StudioReverb, TailsOfACentredSourceDifferOnTheTwoSides) {
  for (const Room& room : kRooms) {
    const auto studio = response(room.reverb, song::Profile::Studio, 1.0);
    // From the first echo on (50 ms leaves out no more than the pre-delay and the first lines).
    EXPECT_LE(std::fabs(side_correlation(studio, 2205)), 0.5) << room.name;
    EXPECT_GT(side_correlation(response(room.reverb, song::Profile::Exact, 1.0), 2205), 0.99) << room.name;
  }
}

TEST(StudioReverb, TheResponseHasNoCombBetween5And50Milliseconds) {
  for (const Room& room : kRooms) {
    const auto studio = response(room.reverb, song::Profile::Studio, 1.0);
    for (std::size_t side = 0; side < 2; ++side) {
      EXPECT_LE(worst_repeat(widened(channel(studio, side))), 0.3) << room.name << " side " << side;
    }
  }
  // The exact reverb's four nearly equal lines ring at their common period.
  EXPECT_GT(worst_repeat(widened(channel(response(kRooms[2].reverb, song::Profile::Exact, 1.0), 0))), 0.5);
}

TEST(StudioReverb, HighFrequenciesDieSoonerThanLowOnesWhichLastAsLongAsTheExactTail) {
  for (const Room& room : kRooms) {
    const auto studio = widened(channel(response(room.reverb, song::Profile::Studio, 4.0), 0));
    const double low = decay_seconds(band(studio, 400.0, false));
    const double high = decay_seconds(band(studio, 6000.0, true));
    EXPECT_LT(high, 0.7 * low) << room.name;
    const auto exact = widened(channel(response(room.reverb, song::Profile::Exact, 4.0), 0));
    const double exact_low = decay_seconds(band(exact, 400.0, false));
    EXPECT_GT(decay_seconds(band(exact, 6000.0, true)), 0.9 * exact_low) << room.name;
    EXPECT_NEAR(low / exact_low, 1.0, 0.4) << room.name;
  }
}

TEST(StudioReverb, LinesArePrimesThatGrowWithTheRoom) {
  using Lengths = std::array<std::size_t, 8>;
  EXPECT_EQ(studio_reverb_line_lengths(1.0f), (Lengths{1031, 1187, 1327, 1453, 1613, 1777, 1949, 2137}));
  EXPECT_EQ(studio_reverb_line_lengths(0.0f), (Lengths{103, 127, 137, 149, 163, 179, 197, 223}));
  EXPECT_EQ(studio_reverb_line_lengths(std::nanf("")), studio_reverb_line_lengths(0.0f));
}

TEST(StudioReverb, ADecayOf1StillFades) {
  const auto tail = response({1.0f, 1.0f, 1.0f, 0.0f}, song::Profile::Studio, 40.0);
  float last = 0.0f;
  for (std::size_t k = tail.size() - 2 * 44100; k < tail.size(); ++k) last = std::max(last, std::fabs(tail[k]));
  EXPECT_LT(last, 1e-5f);
}

}  // namespace
}  // namespace melodrome::render
