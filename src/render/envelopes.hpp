#pragma once
/// A note's frequency and volume over its own time, as point lists whose x
/// runs over the note from 0 (start) to 1 (end). Voices and the sample player
/// evaluate them; a note without a curve gets a single point.

#include <cstdint>
#include <span>
#include <vector>

#include "src/song/curve.hpp"
#include "src/song/note.hpp"
#include "src/song/tuning.hpp"

namespace melodrome::render {

/// `n` copies of `points` one after another, copy j squeezed into the j-th
/// n-th of the note: x becomes x * (1/n) + j/n in one fused multiply-add, y
/// and curve stay. Adjacent copies meet at the same x, where the value jumps.
/// For n of 0 or 1, or no points, a plain copy. The result holds
/// n * points.size() points: a huge count with a curve may not fit in memory.
std::vector<song::WavePoint> repeat_envelope(std::span<const song::WavePoint> points, std::uint32_t n);

/// Gain over the note: its volume curve repeated `volume_repeat` times, each
/// y times the note's volume times `factor`; without a curve the single
/// linear point (0, factor * volume).
std::vector<song::WavePoint> volume_envelope(const song::Note& note, float factor);

/// Hz over the note: its pitch curve repeated `pitch_repeat` times, each
/// point at the frequency of (pitch + detune) + y steps in `tuning` from
/// `root`; without pitch motion the single linear point at pitch + detune.
/// Between points a voice moves through frequencies, not pitches.
std::vector<song::WavePoint> frequency_envelope(const song::Note& note, const song::Tuning& tuning, float root,
                                                float detune);

}  // namespace melodrome::render
