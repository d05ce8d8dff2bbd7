#pragma once
/// Compressor: one gain for both channels, following the louder one.

#include <span>

#include "src/song/effect.hpp"

namespace melodrome::render {

/// Pulls the level above the threshold towards it by the ratio. Attack and
/// release are raised to at least 0.0001 s; the gain starts at 1 and moves
/// towards its target by exp(−1 / (time · SR)) of the distance each frame.
class CompressorEffect {
 public:
  CompressorEffect(const song::Compressor& compressor, float sample_rate);
  void process(std::span<float> frames);

 private:
  float threshold_;
  float ratio_;
  float attack_step_;
  float release_step_;
  float gain_ = 1.0f;
};

}  // namespace melodrome::render
