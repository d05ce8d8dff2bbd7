#pragma once
/// A feedback echo: one delay line per channel.

#include <expected>
#include <span>

#include "src/song/effect.hpp"
#include "src/track/player/effects/effects.hpp"

namespace melodrome::player {

/// Echo of `echo.delay_seconds` (below 0 or NaN is 0; 0 delays by one frame),
/// feedback clamped to 0..0.95, mix to 0..1. The lines are no longer than the
/// buffer; fails only when they cannot be allocated.
std::expected<void, EffectsOutOfMemory> apply_echo(std::span<float> buffer, const song::Echo& echo,
                                                   float sample_rate);

}  // namespace melodrome::player
