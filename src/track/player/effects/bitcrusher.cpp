/*
 * Quantises each sample on its own, with no state, to a grid of 2^bits steps per unit.
 */
#include "src/track/player/effects/bitcrusher.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace melodrome::player {

void apply_bitcrusher(std::span<float> buffer, const song::Bitcrusher& bitcrusher) {
  const unsigned bits = std::clamp<unsigned>(bitcrusher.bits, 1, 16);
  // With bits 3 there are 8 steps: 0.30 · 8 = 2.4 rounds to 2, and 2 / 8 gives 0.25.
  const float steps = static_cast<float>(std::uint32_t{1} << bits);
  for (float& x : buffer) x = std::round(x * steps) / steps;
}

}  // namespace melodrome::player
