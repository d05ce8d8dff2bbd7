/*
 * Works out one frame at a time from scratch: envelope stages, tremolo gain, noise, harmonics
 * (stepped, pulse or read from a table), distortion, level, one-pole filter, and then the pitch
 * that advances the phase. The only values kept between frames are position, phase, noise_state
 * and filter_state. Everything else is derived from position and the note's fixed fields, so the
 * order and types of the float operations here are what the fast voice must reproduce exactly.
 * next() returns nullopt once the note and its release are over.
 */
#pragma once
/// A slow, literal voice that works every frame out from scratch, step by
/// step, with the library fmod and no value carried over between frames
/// except the voice's own state. The fast voice must match it bit for bit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "src/song/curve.hpp"
#include "src/song/frames.hpp"
#include "src/song/float_math.hpp"
#include "src/song/sound.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::synth::testing {

// Example: for a 256-entry table and theta = π, pos is 128 with frac 0, so the result is
// table[128]. An empty table reads 0.
inline float literal_table_sample(std::span<const float> table, double theta) {
  const std::size_t length = table.size();
  if (length == 0) return 0.0f;
  const double two_pi = static_cast<double>(kTwoPi);
  double phi = std::fmod(theta, two_pi);
  // fmod keeps the sign of theta, so a negative phase is moved into [0, 2π) here.
  if (phi < 0.0) phi += two_pi;
  const float pos = static_cast<float>(length) * (static_cast<float>(phi) / kTwoPi);
  std::uint64_t i = song::saturating_u64(pos);
  // Float rounding of a phi just under 2π can make pos equal to length, so the index is clamped to
  // the last entry.
  if (i > length - 1) i = length - 1;
  // The last entry interpolates towards entry 0, wrapping the cycle.
  const std::uint64_t j = i + 1 == length ? 0 : i + 1;
  const float frac = pos - static_cast<float>(i);
  return std::fma(table[j] - table[i], frac, table[i]);
}

struct ReferenceVoice {
  song::Sound sound;
  std::vector<song::WavePoint> frequency_envelope;
  std::vector<song::WavePoint> volume_envelope;
  std::uint64_t note_frames = 0;
  std::vector<WaveTable> tables;
  WaveTable vibrato_table;
  WaveTable tremolo_table;

  std::uint64_t position = 0;
  double phase = 0.0;
  // A fixed seed, so every voice produces the same noise sequence.
  std::uint32_t noise_state = 0x12345678;
  // The filter starts from 0, so its first output is alpha times the input.
  float filter_state = 0.0f;

  std::optional<float> next() {
    const double two_pi = static_cast<double>(kTwoPi);
    const float sr = 44100.0f;
    const std::uint64_t n = position;
    const std::uint64_t N = note_frames;
    const std::uint64_t A = song::seconds_to_frames(sound.attack.duration);
    const std::uint64_t D = song::seconds_to_frames(sound.decay.duration);
    const std::uint64_t R = song::seconds_to_frames(sound.release.duration);
    const std::uint64_t F = song::seconds_to_frames(sound.filter_envelope.duration);
    const auto fl = [](std::uint64_t v) { return static_cast<float>(v); };
    const float secs = fl(n) / sr;

    // The note's N frames and then R release frames are played; after that the voice reports that
    // it has ended.
    if (n >= N + R) return std::nullopt;
    float a = 1.0f;
    if (n < A) a = song::shape(sound.attack.curve, fl(n) / fl(A));
    float d = 1.0f;
    if (D > 0) {
      // x turns positive only in the last D frames of the note. Example: D = 1764 and N = 882 give
      // x = 882 at n = 0, which is halfway through the decay. After the note ends, x ≥ D and the
      // level is clamped to shape(0).
      const float x = (fl(D) - fl(N)) + fl(n);
      if (x > 0.0f) d = song::shape(sound.decay.curve, std::max(1.0f - x / fl(D), 0.0f));
    }
    float r = 1.0f;
    if (n >= N && R > 0) r = song::shape(sound.release.curve, std::max(1.0f - fl(n - N) / fl(R), 0.0f));
    // The attack caps the level, while decay and release multiply each other.
    float e = std::fmin(a, d * r);
    e = e * sound.sustain;

    float g = 1.0f;
    if (sound.tremolo.depth > 0.0f) {
      float v = 0.5f;
      if (!tremolo_table.empty()) {
        const float arg = std::fmod(sound.tremolo.rate * kTwoPi * secs, kTwoPi);
        // Maps the table's −1..1 to 0..1. With no table v stays 0.5, so a depth of 1 halves the
        // level.
        v = 0.5f * literal_table_sample(tremolo_table, static_cast<double>(arg)) + 0.5f;
      }
      g = 1.0f - sound.tremolo.depth * v;
    }

    float w = 0.0f;
    if (sound.noise > 0.0f) {
      // The unsigned arithmetic wraps modulo 2^32; the top 16 bits are scaled into [−1, 1).
      noise_state = noise_state * 1103515245u + 12345u;
      w = static_cast<float>(noise_state >> 16) * (1.0f / 32768.0f) - 1.0f;
    }

    float sum = 0.0f;
    const float q =
        sound.duty_sweep != 0.0f && N > 0 ? std::min(fl(n) / fl(N), 1.0f) : 0.0f;
    for (std::size_t k = 0; k < sound.harmonics.size(); ++k) {
      const song::Harmonic& harmonic = sound.harmonics[k];
      double theta = static_cast<double>(harmonic.multiplier) * phase;
      if (sound.steps > 0) {
        const double steps = static_cast<double>(sound.steps);
        // Rounds the phase down to one of `steps` equal points per cycle.
        theta = std::floor(theta / two_pi * steps) / steps * two_pi;
      }
      float h = 0.0f;
      if (sound.duty_sweep != 0.0f && harmonic.duty > 0.0f) {
        const float width = std::clamp(sound.duty_sweep * q + harmonic.duty, 0.0f, 1.0f);
        // The fractional position within the cycle; the pulse is high while it is below the swept
        // width.
        const double p = theta / two_pi - std::trunc(theta / two_pi);
        h = p < static_cast<double>(width) ? harmonic.weight : -harmonic.weight;
      } else if (k < tables.size() && !tables[k].empty()) {
        h = harmonic.weight * literal_table_sample(tables[k], theta);
      }
      sum = sum + h;
    }

    float m = sound.noise * w + sum;
    if (sound.distortion > 0.0f) m = song::math::tanh(m * (1.0f + sound.distortion));

    const float t = N == 0 ? 0.0f : fl(n) / fl(N);
    // The product is taken in this order; reordering it changes the float rounding.
    const float y = g * (e * m) * sound.volume * song::sample_envelope(volume_envelope, t) * 0.5f;

    float out = y;
    if (sound.filter_cutoff > 0.0f) {
      // z falls from 1 to 0 over F frames and is 0 when there is no filter envelope.
      const float z = F > 0 ? 1.0f - std::min(fl(n) / fl(F), 1.0f) : 0.0f;
      const float cutoff = std::max(
          sound.filter_cutoff + sound.filter_env_amount * song::shape(sound.filter_envelope.curve, z),
          0.0f);
      const float alpha = 1.0f - song::math::exp(-kTwoPi * cutoff / sr);
      filter_state = filter_state + (y - filter_state) * alpha;
      out = filter_state;
    }

    float f = song::sample_envelope(frequency_envelope, t);
    float s = 0.0f;
    // The slide goes linearly from slide_amount semitones to 0 over slide_time seconds.
    if (sound.slide_time > 0.0f) s = std::max(1.0f - secs / sound.slide_time, 0.0f) * sound.slide_amount;
    if (sound.vibrato.depth > 0.0f) {
      float v = 0.0f;
      if (!vibrato_table.empty()) {
        const float arg = std::fmod(secs * sound.vibrato.rate * kTwoPi, kTwoPi);
        v = literal_table_sample(vibrato_table, static_cast<double>(arg));
      }
      s = s + sound.vibrato.depth * v;
    }
    if (!sound.arpeggio.offsets.empty() && sound.arpeggio.rate > 0.0f) {
      // The arpeggio steps through its offsets rate times per second, cycling back to the first.
      const std::uint64_t i = song::saturating_u64(sound.arpeggio.rate * secs);
      s = s + sound.arpeggio.offsets[i % sound.arpeggio.offsets.size()];
    }
    // pow is skipped when the offset is zero, so an unmodulated pitch is not rounded.
    if (s != 0.0f) f = f * song::math::pow(2.0f, s / 12.0f);

    // The phase advances after the frame's output, so frame 0 reads phase 0. It is kept in double
    // and never wrapped.
    phase = phase + static_cast<double>(f * kTwoPi / sr);
    position = n + 1;
    return out;
  }
};

}  // namespace melodrome::synth::testing
