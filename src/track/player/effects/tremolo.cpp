#include "src/track/player/effects/tremolo.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "src/track/player/effects/effect_support.hpp"

namespace melodrome::player {
namespace {

struct TremoloGain {
  float increment;
  float depth;
  // A 32-bit phase that is never wrapped loses the increment in rounding as it
  // grows: after minutes the rate drifts, and at last the phase stops moving.
  double phase = 0.0;

  float tick() {
    const float wrapped = static_cast<float>(std::fmod(phase, static_cast<double>(kTwoPi)));
    phase += static_cast<double>(increment);
    return (1.0f - depth) + depth * (0.5f * std::sin(wrapped) + 0.5f);
  }
};

}  // namespace

void apply_tremolo(std::span<float> buffer, const song::Tremolo& tremolo, float sample_rate) {
  TremoloGain gain{kTwoPi * tremolo.rate_hz / sample_rate, std::clamp(tremolo.depth, 0.0f, 1.0f)};
  const std::size_t frames = frame_count(buffer);
  for (std::size_t f = 0; f < frames; ++f) {
    const float g = gain.tick();
    buffer[2 * f] *= g;
    buffer[2 * f + 1] *= g;
  }
}

}  // namespace melodrome::player
