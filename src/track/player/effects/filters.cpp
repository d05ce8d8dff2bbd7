#include "src/track/player/effects/filters.hpp"

#include <cmath>
#include <cstddef>

#include "src/track/player/effects/effect_support.hpp"

namespace melodrome::player {
namespace {

/// exp(−2π·fc/SR) with fc = max(cutoff, 0): the pole both filters share.
float pole(float cutoff_hz, float sample_rate) {
  const float fc = std::fmax(cutoff_hz, 0.0f);
  return std::exp(-kTwoPi * fc / sample_rate);
}

}  // namespace

LowpassEffect::LowpassEffect(float cutoff_hz, float sample_rate) : alpha_(1.0f - pole(cutoff_hz, sample_rate)) {}

void LowpassEffect::process(std::span<float> frames) {
  const std::size_t count = frame_count(frames);
  for (std::size_t f = 0; f < count; ++f) {
    left_ = left_ + (frames[2 * f] - left_) * alpha_;
    right_ = right_ + (frames[2 * f + 1] - right_) * alpha_;
    frames[2 * f] = left_;
    frames[2 * f + 1] = right_;
  }
}

// The low-pass's 1 − α, rounded step by step as written, not the pole itself.
HighpassEffect::HighpassEffect(float cutoff_hz, float sample_rate) : a_(1.0f - (1.0f - pole(cutoff_hz, sample_rate))) {}

void HighpassEffect::process(std::span<float> frames) {
  const auto tick = [a = a_](Channel& c, float x) {
    c.y = (c.y + x - c.x_prev) * a;
    c.x_prev = x;
    return c.y;
  };
  const std::size_t count = frame_count(frames);
  for (std::size_t f = 0; f < count; ++f) {
    frames[2 * f] = tick(left_, frames[2 * f]);
    frames[2 * f + 1] = tick(right_, frames[2 * f + 1]);
  }
}

float parameter_cutoff(float max_cutoff_hz, float min_cutoff_hz, float value) {
  return max_cutoff_hz + (min_cutoff_hz - max_cutoff_hz) * value;
}

}  // namespace melodrome::player
