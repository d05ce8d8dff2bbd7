#pragma once
/// The tempo map of one song: beats to seconds under a tempo that changes
/// linearly with the beat. All arithmetic is single precision, in the order
/// written, so every platform renders the same frames.

#include "src/song/song.hpp"

namespace melodrome::song {

/// At beat b the tempo is (bpm / 60) * (1 + (ratio - 1) * b / ramp_beats)
/// beats per second; beyond ramp_beats it continues on the same line.
struct Tempo {
  float bpm = 120.0f;        ///< at beat 0
  float ratio = 1.0f;        ///< tempo at ramp_beats divided by bpm
  float ramp_beats = 1.0f;   ///< where the tempo reaches bpm * ratio

  /// Seconds from beat 0 to `beat`. A ratio within 0.0001 of 1 is treated as a
  /// constant tempo.
  float seconds_at(float beat) const;
  /// Seconds from `beat` to `beat + length`: the two positions' seconds_at
  /// subtracted, the end rounded to a float first.
  float span_seconds(float beat, float length) const;

  friend bool operator==(const Tempo&, const Tempo&) = default;
};

/// The tempo a song renders with: bpm at least 1, ratio at least 0.001, and
/// the ramp over the song's length in beats, at least 2^-23. A NaN in any of
/// them gives that lower bound.
Tempo rendering_tempo(const SongTempo& tempo, float length_beats);

}  // namespace melodrome::song
