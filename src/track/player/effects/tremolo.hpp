#pragma once
/// Tremolo: a sine that swings the level of both channels together.

#include <span>

#include "src/song/effect.hpp"

namespace melodrome::player {

/// Multiplies each frame by (1 − d) + d · (0.5 · sin φ + 0.5), d the depth
/// clamped to 0..1, φ starting at 0 and growing by 2π · rate / SR per frame.
/// φ is kept in 64 bits so the rate holds over a layer of any length.
void apply_tremolo(std::span<float> buffer, const song::Tremolo& tremolo, float sample_rate);

}  // namespace melodrome::player
