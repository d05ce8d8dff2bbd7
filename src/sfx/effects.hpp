#pragma once
/// The sound effects: one layer, one sound (two for an explosion); at
/// 60 bpm a beat is a second, so every time reads as seconds.

#include <cstdint>
#include <optional>
#include <string>

#include "src/sfx/draws.hpp"
#include "src/sfx/generators.hpp"

namespace melodrome::sfx {

/// Adds the effect of `family` (one of the sound effects): its song, layer
/// and sounds, the layer at `@volume gain`. `asked` is the length asked for,
/// else the effect draws its own. With `padded` a shorter effect is
/// followed by silence up to `kMeterBlockSeconds`, as it is measured.
void sound_effect(Blocks& out, Family family, Draws& draws, const std::string& name, std::uint32_t seed,
                  std::optional<float> asked, float gain, bool padded);

/// A loudness meter's shortest block: a shorter effect is measured as if
/// silence followed it up to this length, as the ear hears a short sound
/// over about that long.
inline constexpr float kMeterBlockSeconds = 0.4f;

}  // namespace melodrome::sfx
