#pragma once
/// Reverb: a four-line feedback delay network per channel behind a shared
/// stereo pre-delay.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/song/effect.hpp"
#include "src/render/effects/effect_support.hpp"
#include "src/render/effects/effects.hpp"

namespace melodrome::render {

/// The four network line lengths in frames for a room size: truncate(s · n)
/// with s = 0.1 + 0.9 · room size and n = 1553, 1579, 1597, 1613, saturating
/// (a NaN room size gives 0), each at least one frame.
std::array<std::uint64_t, 4> reverb_line_lengths(float room_size);

/// Pre-delay in buffer values (two per frame): truncate(seconds · SR),
/// saturating, rounded down to an even number; 0.01 s is 440 values.
std::uint64_t reverb_predelay_values(float predelay_seconds, float sample_rate);

/// Reverb with feedback decay · 0.5 and the wet share `mix`; the channels are
/// independent apart from sharing the pre-delay. Its lines are kept from
/// block to block; processing throws `std::bad_alloc` when a line cannot grow.
class ReverbEffect {
 public:
  /// The lines hold what they must once enough frames have passed, and have
  /// room from the start for `frames`, the layer's length now, so that only
  /// a layer stretched later allocates while playing; fails only when that
  /// room cannot be allocated.
  static std::expected<ReverbEffect, EffectsOutOfMemory> make(const song::Reverb& reverb, float sample_rate,
                                                              std::size_t frames);
  void process(std::span<float> frames);

 private:
  ReverbEffect() = default;
  std::array<std::array<DelayLine, 4>, 2> networks_;  ///< each channel's four lines
  std::array<std::array<std::size_t, 4>, 2> positions_{};  ///< where each line is read next
  DelayLine predelay_;  ///< in values, two per frame
  std::size_t predelay_position_ = 0;
  float feedback_ = 0.0f;
  float mix_ = 0.0f;
};

}  // namespace melodrome::render
