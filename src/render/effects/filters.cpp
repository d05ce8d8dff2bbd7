#include "src/render/effects/filters.hpp"

#include <cmath>
#include <cstddef>

#include "src/render/effects/effect_support.hpp"
#include "src/synth/one_pole.hpp"

namespace melodrome::render {
namespace {

/// The one-pole coefficient with fc = max(cutoff, 0), which both filters share.
float coefficient(float cutoff_hz, float sample_rate) {
  return synth::one_pole_alpha(std::fmax(cutoff_hz, 0.0f), sample_rate);
}

}  // namespace

LowpassEffect::LowpassEffect(float cutoff_hz, float sample_rate) : alpha_(coefficient(cutoff_hz, sample_rate)) {}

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
    left = synth::one_pole_step(left, frames[2 * f], alpha);
    right = synth::one_pole_step(right, frames[2 * f + 1], alpha);
    frames[2 * f] = left;
    frames[2 * f + 1] = right;
  }
  left_ = left;
  right_ = right;
}

// The low-pass's 1 − α, rounded step by step as written, not the pole itself.
HighpassEffect::HighpassEffect(float cutoff_hz, float sample_rate) : a_(1.0f - coefficient(cutoff_hz, sample_rate)) {}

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

}  // namespace melodrome::render
