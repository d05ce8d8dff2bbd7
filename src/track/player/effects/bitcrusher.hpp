#pragma once
/// Bit crusher: rounds every value to a coarse grid.

#include <span>

#include "src/song/effect.hpp"

namespace melodrome::player {

/// Every value of the buffer, a trailing odd one included, becomes
/// round(x · 2^b) / 2^b, halves away from zero; b = bits, 0 taken as 1 and
/// more than 16 as 16.
void apply_bitcrusher(std::span<float> buffer, const song::Bitcrusher& bitcrusher);

}  // namespace melodrome::player
