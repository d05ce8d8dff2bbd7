/*
 * Quantises each value in place to a multiple of 1 / 2^bits, with bits clamped to 1..16.
 */
#include "src/render/effects/bitcrusher.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace melodrome::render {

BitcrusherEffect::BitcrusherEffect(const song::Bitcrusher& bitcrusher)
    : steps_(static_cast<float>(std::uint32_t{1} << std::clamp<unsigned>(bitcrusher.bits, 1, 16))) {}

void BitcrusherEffect::process(std::span<float> values) const {
  // With bits 2, steps is 4: 0.3 becomes round(1.2) / 4 = 0.25.
  for (float& x : values) x = std::round(x * steps_) / steps_;
}

}  // namespace melodrome::render
