#pragma once
/// What the effect passes share: the synthesiser's constant 2π, frame
/// counts from seconds, and the one place where delay lines are allocated.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/render/effects/effects.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::render {

using synth::kTwoPi;

/// Whole frames of an interleaved stereo buffer; a trailing odd value is not one.
inline std::size_t frame_count(std::span<const float> buffer) { return buffer.size() / 2; }

/// `count` (a saturated frame or value count) limited to `limit`: a delay line
/// longer than the buffer gives the same output as one exactly as long, since
/// nothing written into it comes back out before the buffer ends.
inline std::size_t limited(std::uint64_t count, std::size_t limit) {
  return count < limit ? static_cast<std::size_t>(count) : limit;
}

/// `count` silent values, or `EffectsOutOfMemory` when they cannot be allocated.
std::expected<std::vector<float>, EffectsOutOfMemory> allocate_delay_line(std::size_t count);

}  // namespace melodrome::render
