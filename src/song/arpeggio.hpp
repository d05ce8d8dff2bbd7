#pragma once

#include <vector>

namespace melodrome::song {

/// Cycling pitch offsets, shared by notes and sounds. t seconds after a note's
/// start the offset in force is offsets[truncate(rate * t) mod count]; with no
/// offsets or a rate of 0 nothing is added. Offsets are semitones whatever the
/// tuning.
struct Arpeggio {
  std::vector<float> offsets;
  float rate = 0.0f;  ///< offsets per second

  friend bool operator==(const Arpeggio&, const Arpeggio&) = default;
};

}  // namespace melodrome::song
