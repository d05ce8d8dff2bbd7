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

struct OnePoleLowpass {
  float alpha;
  float y = 0.0f;

  float tick(float x) {
    y = y + (x - y) * alpha;
    return y;
  }
};

struct OnePoleHighpass {
  float a;
  float y = 0.0f;
  float x_prev = 0.0f;

  float tick(float x) {
    y = (y + x - x_prev) * a;
    x_prev = x;
    return y;
  }
};

template <class Channel>
void run(std::span<float> buffer, Channel left, Channel right) {
  const std::size_t frames = frame_count(buffer);
  for (std::size_t f = 0; f < frames; ++f) {
    buffer[2 * f] = left.tick(buffer[2 * f]);
    buffer[2 * f + 1] = right.tick(buffer[2 * f + 1]);
  }
}

}  // namespace

void apply_lowpass(std::span<float> buffer, float cutoff_hz, float sample_rate) {
  const float alpha = 1.0f - pole(cutoff_hz, sample_rate);
  run(buffer, OnePoleLowpass{alpha}, OnePoleLowpass{alpha});
}

void apply_highpass(std::span<float> buffer, float cutoff_hz, float sample_rate) {
  // The low-pass's 1 − α, rounded step by step as written, not the pole itself.
  const float a = 1.0f - (1.0f - pole(cutoff_hz, sample_rate));
  run(buffer, OnePoleHighpass{a}, OnePoleHighpass{a});
}

float parameter_cutoff(float max_cutoff_hz, float min_cutoff_hz, float value) {
  return max_cutoff_hz + (min_cutoff_hz - max_cutoff_hz) * value;
}

}  // namespace melodrome::player
