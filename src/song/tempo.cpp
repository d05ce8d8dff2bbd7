#include "src/song/tempo.hpp"

#include <cmath>

#include "src/song/float_math.hpp"

namespace melodrome::song {

namespace {

/// Below this distance from 1 the ramp formula would divide by almost 0.
constexpr float kConstantTempoThreshold = 0.0001f;
constexpr float kMinimumRampBeats = 1.1920929e-7f;  // 2^-23

}  // namespace

float Tempo::seconds_at(float beat) const {
  const float beats_per_second = bpm / 60.0f;
  const float change = ratio - 1.0f;
  if (std::fabs(change) < kConstantTempoThreshold) return beat / beats_per_second;
  return (ramp_beats / (beats_per_second * change)) * math::log1p(beat * change / ramp_beats);
}

float Tempo::span_seconds(float beat, float length) const {
  const float end = beat + length;
  return seconds_at(end) - seconds_at(beat);
}

Tempo rendering_tempo(const SongTempo& tempo, float length_beats) {
  // fmax returns the other operand for a NaN, which gives the bound.
  return Tempo{std::fmax(tempo.bpm, 1.0f), std::fmax(tempo.ratio, 0.001f),
               std::fmax(length_beats, kMinimumRampBeats)};
}

}  // namespace melodrome::song
