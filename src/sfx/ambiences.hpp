#pragma once
/// The ambiences: two layers, each exactly as long as the loop, that end
/// where they start.

#include <cstdint>
#include <string>

#include "src/sfx/draws.hpp"
#include "src/sfx/generators.hpp"

namespace melodrome::sfx {

/// Adds the ambience of `family` (one of rain, wind, sea and fire) lasting
/// `length` seconds: its song, layers and sounds, every layer at `@volume gain`.
void ambience(Blocks& out, Family family, Draws& draws, const std::string& name, std::uint32_t seed, float length,
              float gain);

}  // namespace melodrome::sfx
