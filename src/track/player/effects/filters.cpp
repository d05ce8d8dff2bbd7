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

void LowpassEffect::set_cutoff(float cutoff_hz, float sample_rate) {
  alpha_ = LowpassEffect(cutoff_hz, sample_rate).alpha_;
}

void LowpassEffect::process(std::span<float> frames) {
  // The state is copied in and out, so that writing a frame cannot be taken
  // for a change of it: the loop keeps it in registers.
  const float alpha = alpha_;
  float left = left_;
  float right = right_;
  const std::size_t count = frame_count(frames);
  for (std::size_t f = 0; f < count; ++f) {
    left = left + (frames[2 * f] - left) * alpha;
    right = right + (frames[2 * f + 1] - right) * alpha;
    frames[2 * f] = left;
    frames[2 * f + 1] = right;
  }
  left_ = left;
  right_ = right;
}

// The low-pass's 1 − α, rounded step by step as written, not the pole itself.
HighpassEffect::HighpassEffect(float cutoff_hz, float sample_rate) : a_(1.0f - (1.0f - pole(cutoff_hz, sample_rate))) {}

void HighpassEffect::set_cutoff(float cutoff_hz, float sample_rate) { a_ = HighpassEffect(cutoff_hz, sample_rate).a_; }

void HighpassEffect::process(std::span<float> frames) {
  const auto tick = [a = a_](Channel& c, float x) {
    c.y = (c.y + x - c.x_prev) * a;
    c.x_prev = x;
    return c.y;
  };
  Channel left = left_;  // copied in and out, as in the low-pass
  Channel right = right_;
  const std::size_t count = frame_count(frames);
  for (std::size_t f = 0; f < count; ++f) {
    frames[2 * f] = tick(left, frames[2 * f]);
    frames[2 * f + 1] = tick(right, frames[2 * f + 1]);
  }
  left_ = left;
  right_ = right;
}

float parameter_cutoff(float max_cutoff_hz, float min_cutoff_hz, float value) {
  return max_cutoff_hz + (min_cutoff_hz - max_cutoff_hz) * value;
}

}  // namespace melodrome::player
