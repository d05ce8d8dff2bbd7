#include "src/render/effects/eq.hpp"

#include <cmath>
#include <cstddef>

#include "src/song/float_math.hpp"
#include "src/render/effects/effect_support.hpp"
#include "src/synth/hot_path.hpp"
#include "src/synth/one_pole.hpp"

namespace melodrome::render {
namespace {

constexpr float kUnityTolerance = 1.1920929e-7f;

}  // namespace

float eq_crossover_hz(const song::Eq& eq) {
  return static_cast<float>((static_cast<double>(eq.low_freq_hz) + static_cast<double>(eq.high_freq_hz)) * 0.5);
}

EqEffect::EqEffect(const song::Eq& eq, float sample_rate)
    : low_gain_(song::math::pow(10.0f, eq.low_gain_db / 20.0f)),
      high_gain_(song::math::pow(10.0f, eq.high_gain_db / 20.0f)) {
  unity_ = std::fabs(low_gain_ - 1.0f) < kUnityTolerance && std::fabs(high_gain_ - 1.0f) < kUnityTolerance;
  alpha_ = synth::one_pole_alpha(eq_crossover_hz(eq), sample_rate);
}

// Built for each processor as the voice is: the fused multiply-add of every
// frame is then one instruction rather than a library call.
MELODROME_HOT_PATH void EqEffect::process(std::span<float> frames) {
  if (unity_) return;
  // The low gain times the low band plus the high gain times the rest.
  const float alpha = alpha_;
  const float low_gain = low_gain_;
  const float high_gain = high_gain_;
  const auto tick = [&](float& low, float x) {
    low = synth::one_pole_step(low, x, alpha);
    return std::fma(x, high_gain, (low_gain - high_gain) * low);
  };
  float low_left = low_left_;  // copied in and out, so the loop keeps it in registers
  float low_right = low_right_;
  const std::size_t count = frame_count(frames);
  for (std::size_t f = 0; f < count; ++f) {
    frames[2 * f] = tick(low_left, frames[2 * f]);
    frames[2 * f + 1] = tick(low_right, frames[2 * f + 1]);
  }
  low_left_ = low_left;
  low_right_ = low_right;
}

}  // namespace melodrome::render
