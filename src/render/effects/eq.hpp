#pragma once
/// Two-band equaliser: a gain below and a gain above one crossover.

#include <span>

#include "src/synth/hot_path.hpp"
#include "src/song/effect.hpp"

namespace melodrome::render {

/// Gains in dB; the crossover is halfway between the low and high
/// frequencies. Gains that are both 1 to within 1.1920929e-7 leave the
/// signal untouched.
class EqEffect {
 public:
  EqEffect(const song::Eq& eq, float sample_rate);
  MELODROME_HOT_PATH_DECLARATION void process(std::span<float> frames);

 private:
  bool unity_ = false;
  float alpha_ = 0.0f;
  float low_gain_ = 1.0f;
  float high_gain_ = 1.0f;
  float low_left_ = 0.0f;
  float low_right_ = 0.0f;
};

/// The crossover frequency: the mean of the two frequencies, summed in double
/// precision so that large ones cannot overflow to infinity.
float eq_crossover_hz(const song::Eq& eq);

}  // namespace melodrome::render
