#pragma once
/// Reverb: a four-line feedback delay network per channel behind a shared
/// stereo pre-delay.

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "src/song/effect.hpp"
#include "src/track/player/effects/effects.hpp"

namespace melodrome::player {

/// The four network line lengths in frames for a room size: truncate(s · n)
/// with s = 0.1 + 0.9 · room size and n = 1553, 1579, 1597, 1613, saturating
/// (a NaN room size gives 0), each at least one frame.
std::array<std::uint64_t, 4> reverb_line_lengths(float room_size);

/// Pre-delay in buffer values (two per frame): truncate(seconds · SR),
/// saturating, rounded down to an even number; 0.01 s is 440 values.
std::uint64_t reverb_predelay_values(float predelay_seconds, float sample_rate);

/// Reverb with feedback decay · 0.5 and the wet share `mix`; the channels are
/// independent apart from sharing the pre-delay. Lines are no longer than the
/// buffer; fails only when they cannot be allocated.
std::expected<void, EffectsOutOfMemory> apply_reverb(std::span<float> buffer, const song::Reverb& reverb,
                                                     float sample_rate);

}  // namespace melodrome::player
