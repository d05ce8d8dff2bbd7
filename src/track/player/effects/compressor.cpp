#include "src/track/player/effects/compressor.hpp"

#include <cmath>
#include <cstddef>

#include "src/track/player/effects/effect_support.hpp"

namespace melodrome::player {
namespace {

/// Keeps the level from dividing by zero on silence.
constexpr float kFloorLevel = 1.1920929e-7f;
constexpr float kShortestTime = 0.0001f;

struct CompressorGain {
  float threshold;
  float ratio;
  float attack_step;
  float release_step;
  float gain = 1.0f;

  float tick(float left, float right) {
    const float peak = std::fmax(std::fmax(std::fabs(left), std::fabs(right)), kFloorLevel);
    const float target = peak > threshold ? (threshold + (peak - threshold) / ratio) / peak : 1.0f;
    // The step is the exponential itself, not one minus it, so the gain
    // reaches its target within a few frames.
    const float step = gain > target ? attack_step : release_step;
    gain = gain + (target - gain) * step;
    return gain;
  }
};

}  // namespace

void apply_compressor(std::span<float> buffer, const song::Compressor& compressor, float sample_rate) {
  const float ka = -1.0f / (std::fmax(compressor.attack_seconds, kShortestTime) * sample_rate);
  const float kr = -1.0f / (std::fmax(compressor.release_seconds, kShortestTime) * sample_rate);
  CompressorGain gain{compressor.threshold, compressor.ratio, std::exp(ka), std::exp(kr)};
  const std::size_t frames = frame_count(buffer);
  for (std::size_t f = 0; f < frames; ++f) {
    const float g = gain.tick(buffer[2 * f], buffer[2 * f + 1]);
    buffer[2 * f] *= g;
    buffer[2 * f + 1] *= g;
  }
}

}  // namespace melodrome::player
