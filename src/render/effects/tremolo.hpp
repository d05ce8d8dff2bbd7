#pragma once
/// Tremolo: a sine that swings the level of both channels together.

#include <span>

#include "src/song/effect.hpp"

namespace melodrome::render {

/// Multiplies each frame by (1 − d) + d · (0.5 · sin φ + 0.5), d the depth
/// clamped to 0..1, φ starting at 0 and growing by 2π · rate / SR per frame.
/// φ is kept in 64 bits so the rate holds over a layer of any length.
class TremoloEffect {
 public:
  TremoloEffect(const song::Tremolo& tremolo, float sample_rate);
  void process(std::span<float> frames);

 private:
  float increment_;
  float depth_;
  // A 32-bit phase that is never wrapped loses the increment in rounding as
  // it grows: after minutes the rate drifts, and at last the phase stops.
  double phase_ = 0.0;
};

}  // namespace melodrome::render
