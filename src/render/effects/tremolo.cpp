/*
 * Scales both channels by the tremolo gain and carries the phase across calls, so consecutive
 * blocks continue one sine.
 */
#include "src/render/effects/tremolo.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "src/song/float_math.hpp"
#include "src/render/effects/effect_support.hpp"

namespace melodrome::render {

TremoloEffect::TremoloEffect(const song::Tremolo& tremolo, float sample_rate)
    : increment_(kTwoPi * tremolo.rate_hz / sample_rate), depth_(std::clamp(tremolo.depth, 0.0f, 1.0f)) {}

void TremoloEffect::process(std::span<float> frames) {
  const float increment = increment_;
  const float depth = depth_;
  double phase = phase_;  // copied in and out, so the loop keeps it in a register
  const std::size_t count = frame_count(frames);
  for (std::size_t f = 0; f < count; ++f) {
    // Wrapping a copy into one period keeps the float sine accurate while the double phase keeps
    // growing; frame 0 uses φ 0.
    const float wrapped = static_cast<float>(std::fmod(phase, static_cast<double>(kTwoPi)));
    phase += static_cast<double>(increment);
    // Depth 0.5 swings g between 0.5 and 1.
    const float g = (1.0f - depth) + depth * (0.5f * song::math::sin(wrapped) + 0.5f);
    frames[2 * f] *= g;
    frames[2 * f + 1] *= g;
  }
  phase_ = phase;
}

}  // namespace melodrome::render
