#include "src/render/effects/compressor.hpp"

#include <cmath>
#include <cstddef>

#include "src/song/float_math.hpp"
#include "src/render/effects/effect_support.hpp"

namespace melodrome::render {
namespace {

/// Keeps the level from dividing by zero on silence.
constexpr float kFloorLevel = 1.1920929e-7f;
constexpr float kShortestTime = 0.0001f;

float step_for(float seconds, float sample_rate) {
  return song::math::exp(-1.0f / (std::fmax(seconds, kShortestTime) * sample_rate));
}

}  // namespace

CompressorEffect::CompressorEffect(const song::Compressor& compressor, float sample_rate)
    : threshold_(compressor.threshold),
      ratio_(compressor.ratio),
      attack_step_(step_for(compressor.attack_seconds, sample_rate)),
      release_step_(step_for(compressor.release_seconds, sample_rate)) {}

void CompressorEffect::process(std::span<float> frames) {
  // Settings and gain in locals: stores into the frames cannot change them.
  const float threshold = threshold_;
  const float ratio = ratio_;
  const float attack_step = attack_step_;
  const float release_step = release_step_;
  float gain = gain_;
  const std::size_t count = frame_count(frames);
  for (std::size_t f = 0; f < count; ++f) {
    const float left = frames[2 * f];
    const float right = frames[2 * f + 1];
    const float peak = std::fmax(std::fmax(std::fabs(left), std::fabs(right)), kFloorLevel);
    const float target = peak > threshold ? (threshold + (peak - threshold) / ratio) / peak : 1.0f;
    // The step is the exponential itself, not one minus it, so the gain
    // reaches its target within a few frames.
    const float step = gain > target ? attack_step : release_step;
    gain = gain + (target - gain) * step;
    frames[2 * f] = left * gain;
    frames[2 * f + 1] = right * gain;
  }
  gain_ = gain;
}

}  // namespace melodrome::render
