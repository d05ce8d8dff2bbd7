#pragma once
/// A feedback echo: one delay line per channel.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "src/song/effect.hpp"
#include "src/render/effects/effects.hpp"

namespace melodrome::render {

/// Echo of `echo.delay_seconds` (below 0 or NaN is 0; 0 delays by one frame),
/// feedback clamped to 0..0.95, mix to 0..1, its lines kept from block to
/// block.
class EchoEffect {
 public:
  /// The lines are no longer than `frames`, the most the layer will ever
  /// pass through them (what goes in later never comes back out); fails only
  /// when they cannot be allocated.
  static std::expected<EchoEffect, EffectsOutOfMemory> make(const song::Echo& echo, float sample_rate,
                                                            std::size_t frames);
  void process(std::span<float> frames);

 private:
  EchoEffect() = default;
  std::vector<float> lines_;  ///< left line, then right line
  std::size_t length_ = 1;
  float feedback_ = 0.0f;
  float mix_ = 0.0f;
  std::size_t position_ = 0;
};

}  // namespace melodrome::render
