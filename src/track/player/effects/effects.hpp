#pragma once
/// The effect processor: runs a layer's effects over its rendered stereo
/// buffer, one after another, in place.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "src/song/effect.hpp"

namespace melodrome::player {

/// A delay line of an echo or a reverb could not be allocated. The song
/// renderer reports it as `OutOfMemory` for the layer it was rendering.
struct EffectsOutOfMemory {
  friend bool operator==(const EffectsOutOfMemory&, const EffectsOutOfMemory&) = default;
};

/// Runs each effect of `effects`, in order, over `buffer` (interleaved stereo
/// frames) in place; the buffer's length never changes, so echo and reverb
/// tails end at its end. Every effect starts from a clean state and works on
/// whole frames, leaving a trailing odd value alone, except the bit crusher,
/// which treats every value. `parameters` gives the song parameters that the
/// parameter-following filters read; a name it lacks counts as 0. `DelaySync`
/// and `NamedReverb` are skipped: the song renderer replaces them before the
/// call. Fails only when a delay line cannot be allocated; the buffer is then
/// left partly processed and must be discarded.
std::expected<void, EffectsOutOfMemory> apply_effects(
    std::span<float> buffer, std::span<const song::Effect> effects, std::uint32_t sample_rate,
    const std::map<std::string, float, std::less<>>& parameters);

}  // namespace melodrome::player
