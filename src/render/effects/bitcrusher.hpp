#pragma once
/// Bit crusher: rounds every value to a coarse grid.

#include <span>

#include "src/song/effect.hpp"

namespace melodrome::render {

/// Every value, a trailing odd one included, becomes round(x · 2^b) / 2^b,
/// halves away from zero; b = bits, 0 taken as 1 and more than 16 as 16.
class BitcrusherEffect {
 public:
  explicit BitcrusherEffect(const song::Bitcrusher& bitcrusher);
  void process(std::span<float> values) const;

 private:
  float steps_;
};

}  // namespace melodrome::render
