#pragma once
/// What the effect passes share: the synthesiser's constant 2π, the level
/// taken as silence, frame
/// counts from seconds, and the delay line, the one thing an effect allocates.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/render/effects/effects.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::render {

using synth::kTwoPi;

/// Below this a recursive stage's state or output is taken as silence: a tail
/// left alone never runs on slow subnormal numbers.
inline constexpr float kSilence = 1e-20f;

/// Whole frames of an interleaved stereo buffer; a trailing odd value is not one.
inline std::size_t frame_count(std::span<const float> buffer) { return buffer.size() / 2; }

/// A delay line of `length` values that grows as values pass through it:
/// the part not yet reached reads as silence, exactly as a zeroed line does,
/// and it holds no more than what went in until it is whole, then is a ring
/// of `length` values. Its length is what it must hold, never the layer's,
/// which a tempo change can stretch after the line is made.
class DelayLine {
 public:
  DelayLine() = default;
  /// A line of `length` values (saturated) with room for the first
  /// `reserved` of them, all a layer of that length will reach; fails when
  /// that room cannot be allocated.
  static std::expected<DelayLine, EffectsOutOfMemory> make(std::uint64_t length, std::uint64_t reserved);

  std::size_t length() const { return length_; }

  /// The line's values with the next `count` made ready (silent) after all
  /// that went in before. Throws `std::bad_alloc` when they cannot be
  /// allocated: memory ran out while rendering.
  float* ready(std::size_t count) {
    if (values_.size() < length_) grow(count);
    return values_.data();
  }

 private:
  void grow(std::size_t count);
  std::vector<float> values_;
  std::size_t length_ = 0;
};

}  // namespace melodrome::render
