/*
 * Derives each note's detune and volume factor from a seed built from its start, its pitch and a
 * hash of its sound name, so a recurring note always varies the same way. It also turns a beat
 * span under the tempo into a whole number of frames.
 */
#include "src/render/note_values.hpp"

#include <bit>
#include <cmath>

#include "src/song/frames.hpp"

namespace melodrome::render {

namespace {

// Maps r to the range -1 to 1: r = 0 gives -1 and r = 2^31 gives 0, while the largest r rounds up
// to 1 in float.
float to_unit(std::uint32_t r) { return static_cast<float>(r) * 0x1p-32f * 2.0f - 1.0f; }

}  // namespace

std::uint32_t mix_bits(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x21F0AAADu;
  x ^= x >> 15;
  x *= 0x735A2D97u;
  x ^= x >> 15;
  return x;
}

std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 0x811C9DC5u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

NoteVariation note_variation(std::string_view sound_name, float start, float pitch, const song::Sound& sound) {
  const std::uint32_t hash = name_hash(sound_name);
  // The pitch bits are rotated so that a start and a pitch with equal bits do not cancel each
  // other out to nothing.
  const std::uint32_t seed =
      (std::bit_cast<std::uint32_t>(start) ^ std::rotl(std::bit_cast<std::uint32_t>(pitch), 16) ^ hash) + 0x9E3779B9u;
  const std::uint32_t r1 = mix_bits(seed);
  // The second draw is seeded from the first, which gives detune and volume independent-looking
  // values.
  const std::uint32_t r2 = mix_bits(r1 + 0x9E3779B9u);
  // With vol_jitter 0.1, the factor lies between 0.9 and 1.1.
  return {sound.detune * to_unit(r1), std::fma(to_unit(r2), sound.vol_jitter, 1.0f)};
}

std::uint64_t note_length_frames(const song::Tempo& tempo, float start_beats, float duration_beats) {
  const float seconds = tempo.span_seconds(start_beats, duration_beats);
  // Zero, negative and NaN spans all end here, because every comparison with NaN is false.
  if (!(seconds > 0.0f)) return 0;
  const double nanos = std::round(static_cast<double>(seconds) * 1e9);
  // For example, 0.5 s gives 500000000 ns, so whole is 0 and fraction is 0.5, which makes 22050
  // frames.
  const std::uint64_t total = song::saturating_u64(nanos);
  const auto whole = static_cast<double>(total / 1000000000u);
  const auto fraction = static_cast<double>(total % 1000000000u) / 1e9;
  return song::saturating_u64((whole + fraction) * static_cast<double>(song::kSampleRate));
}

}  // namespace melodrome::render
