/*
 * Splits each channel with a one-pole low-pass at the crossover. It then weights the low band and
 * the remainder with separate linear gains. Each channel keeps its own filter state for one call.
 */
#include "src/track/player/effects/eq.hpp"

#include <cmath>
#include <cstddef>

#include "src/track/player/effects/effect_support.hpp"

namespace melodrome::player {
namespace {

constexpr float kUnityTolerance = 1.1920929e-7f;

struct TwoBand {
  float alpha;
  float low_gain;
  float high_gain;
  float low = 0.0f;

  /// gl times the low band plus gh times the rest.
  float tick(float x) {
    // One-pole low-pass. x·gh + (gl − gh)·low equals gl·low + gh·(x − low), which is the two bands
    // with their gains, computed with one fma.
    low = low + (x - low) * alpha;
    return std::fma(x, high_gain, (low_gain - high_gain) * low);
  }
};

}  // namespace

float eq_crossover_hz(const song::Eq& eq) {
  return static_cast<float>((static_cast<double>(eq.low_freq_hz) + static_cast<double>(eq.high_freq_hz)) * 0.5);
}

void apply_eq(std::span<float> buffer, const song::Eq& eq, float sample_rate) {
  // dB to linear amplitude: +6 dB gives about 1.995 and −6 dB about 0.501.
  const float gl = std::pow(10.0f, eq.low_gain_db / 20.0f);
  const float gh = std::pow(10.0f, eq.high_gain_db / 20.0f);
  if (std::fabs(gl - 1.0f) < kUnityTolerance && std::fabs(gh - 1.0f) < kUnityTolerance) return;
  // For example, low 200 Hz and high 2000 Hz put the crossover at 1100 Hz.
  const float a = std::exp(-kTwoPi * eq_crossover_hz(eq) / sample_rate);
  const float alpha = 1.0f - a;
  TwoBand left{alpha, gl, gh};
  TwoBand right{alpha, gl, gh};
  const std::size_t frames = frame_count(buffer);
  for (std::size_t f = 0; f < frames; ++f) {
    buffer[2 * f] = left.tick(buffer[2 * f]);
    buffer[2 * f + 1] = right.tick(buffer[2 * f + 1]);
  }
}

}  // namespace melodrome::player
