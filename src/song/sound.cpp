/*
 * Renames the harmonic waves of an aliased import's sound, and builds the fallback instrument that
 * a bare standard waveform name gets.
 */
#include "src/song/sound.hpp"

#include <algorithm>

namespace melodrome::song {

void rename_references(Sound& sound, const Renames& renames) {
  for (Harmonic& harmonic : sound.harmonics) rename(harmonic.wave, renames);
}

std::optional<Sound> default_instrument(std::string_view name) {
  if (std::find(kStandardWaves.begin(), kStandardWaves.end(), name) == kStandardWaves.end()) return std::nullopt;
  Sound sound;
  // Multiplier 1, weight 1 and duty 0 make this a plain wave, not a pulse.
  sound.harmonics.push_back(Harmonic{std::string(name), 1.0f, 1.0f, 0.0f});
  sound.attack = EnvelopeStage{0.004f, Curve::linear()};
  sound.decay = EnvelopeStage{0.04f, Curve::ease()};
  sound.volume = 0.4f;
  return sound;
}

}  // namespace melodrome::song
