#pragma once
/// A feedback echo: one delay line per channel.

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "src/song/effect.hpp"
#include "src/render/effects/effect_support.hpp"
#include "src/render/effects/effects.hpp"

namespace melodrome::render {

/// Echo of `echo.delay_seconds` (below 0 or NaN is 0; 0 delays by one frame),
/// feedback clamped to 0..0.95, mix to 0..1, its lines kept from block to
/// block. Processing throws `std::bad_alloc` when a line cannot grow.
class EchoEffect {
 public:
  /// The lines hold the whole delay once that many frames have passed, and
  /// have room from the start for `frames`, the layer's length now, so that
  /// only a layer stretched later allocates while playing; fails only when
  /// that room cannot be allocated.
  static std::expected<EchoEffect, EffectsOutOfMemory> make(const song::Echo& echo, float sample_rate,
                                                            std::size_t frames);
  void process(std::span<float> frames);
  /// How long a sound stays inside before it comes out again: the delay.
  std::size_t memory_frames() const { return lines_[0].length(); }

 private:
  EchoEffect() = default;
  std::array<DelayLine, 2> lines_;  ///< left, right
  float feedback_ = 0.0f;
  float mix_ = 0.0f;
  std::size_t position_ = 0;
};

}  // namespace melodrome::render
