#include "src/song/sound.hpp"

#include <algorithm>
#include <array>

namespace melodrome::song {

void rename_references(Sound& sound, const Renames& renames) {
  for (Harmonic& harmonic : sound.harmonics) rename(harmonic.wave, renames);
}

std::optional<Sound> default_instrument(std::string_view name) {
  constexpr std::array<std::string_view, 6> kStandard = {"sine",        "saw",         "triangle",
                                                         "hard_square", "soft_square", "hill"};
  if (std::find(kStandard.begin(), kStandard.end(), name) == kStandard.end()) return std::nullopt;
  Sound sound;
  sound.harmonics.push_back(Harmonic{std::string(name), 1.0f, 1.0f, 0.0f});
  sound.attack = EnvelopeStage{0.004f, Curve::linear()};
  sound.decay = EnvelopeStage{0.04f, Curve::ease()};
  sound.volume = 0.4f;
  return sound;
}

}  // namespace melodrome::song
