#pragma once
/// What each note gets beside its pitch: a variation of detune and volume
/// that is the same wherever the same note recurs, and its length in frames.

#include <cstdint>
#include <string_view>

#include "src/song/sound.hpp"
#include "src/song/tempo.hpp"

namespace melodrome::render {

/// The 32-bit integer mix behind the per-note variation.
std::uint32_t mix_bits(std::uint32_t x);
/// The 32-bit FNV-1a hash of a name.
std::uint32_t name_hash(std::string_view name);

/// The per-note variation, the same for every note with the same sound name,
/// pitch and start: a pitch offset in steps (detune) and a volume factor.
struct NoteVariation {
  float detune = 0.0f;
  float volume_factor = 1.0f;
};
NoteVariation note_variation(std::string_view sound_name, float start, float pitch, const song::Sound& sound);

/// A note's length in frames: its span in seconds under the tempo, rounded
/// to whole nanoseconds, times 44100 in double precision. A span that is
/// negative or not a number gives 0.
std::uint64_t note_length_frames(const song::Tempo& tempo, float start_beats, float duration_beats);

}  // namespace melodrome::render
