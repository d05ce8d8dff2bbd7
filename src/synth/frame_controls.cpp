/*
 * Turns a sound's settings into per-note controls and precomputes them frame by frame.
 * column_inputs converts envelope seconds to frames and copies the pitch, filter and tremolo
 * settings. PositionControls derives float frame counts and on-flags from these and works out each
 * control at a position. FrameControls fills tables of those values for the first frames of a
 * note, capped at kMaxFrames, and leaves empty the tables whose flag is off.
 */
#include "src/synth/frame_controls.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "src/song/float_math.hpp"
#include "src/song/frames.hpp"
#include "src/synth/one_pole.hpp"
#include "src/synth/wave_table.hpp"

namespace melodrome::synth {

ColumnInputs column_inputs(const song::Sound& sound, std::span<const float> vibrato_wave,
                           std::span<const float> tremolo_wave, song::Profile profile) {
  // Envelope stage durations become whole frame counts; the curve is kept as it is.
  const auto stage = [](const song::EnvelopeStage& s) {
    return StageInputs{song::seconds_to_frames(s.duration), s.curve};
  };
  ColumnInputs in;
  in.pitch.slide_amount = {sound.slide_amount};
  in.pitch.slide_time = {sound.slide_time};
  in.pitch.vibrato_rate = {sound.vibrato.rate};
  in.pitch.vibrato_depth = {sound.vibrato.depth};
  in.pitch.vibrato_wave = {vibrato_wave.data(), vibrato_wave.size()};
  in.pitch.arpeggio_rate = {sound.arpeggio.rate};
  for (const float offset : sound.arpeggio.offsets) in.pitch.arpeggio_offsets.push_back({offset});
  in.attack = stage(sound.attack);
  in.decay = stage(sound.decay);
  in.release = stage(sound.release);
  // Only the studio profile sweeps the cutoff in octaves; other profiles move it linearly in Hz
  // (see alpha_for).
  in.filter = {{sound.filter_cutoff},
               {sound.filter_env_amount},
               song::seconds_to_frames(sound.filter_envelope.duration),
               sound.filter_envelope.curve,
               profile == song::Profile::Studio};
  in.tremolo = {{sound.tremolo.rate}, {sound.tremolo.depth}, {tremolo_wave.data(), tremolo_wave.size()}};
  return in;
}

PositionControls::PositionControls(const song::Sound& sound, std::span<const float> vibrato,
                                   std::span<const float> tremolo, song::Profile profile)
    : PositionControls(column_inputs(sound, vibrato, tremolo, profile)) {}

PositionControls::PositionControls(ColumnInputs in)
    : pitch(std::move(in.pitch)),
      attack(in.attack),
      decay(in.decay),
      release(in.release),
      filter(in.filter),
      tremolo(in.tremolo),
      attack_frames_f(static_cast<float>(attack.frames)),
      decay_frames_f(static_cast<float>(decay.frames)),
      release_frames_f(static_cast<float>(release.frames)),
      filter_env_frames_f(static_cast<float>(filter.env_frames)),
      tremolo_rate_2pi(tremolo.rate * kTwoPi) {
  // An offset that is always zero leaves the pitch alone: a slide of 0
  // semitones, or a vibrato of finite depth over an empty table (it adds
  // depth * 0 = +0).
  slide_on = pitch.slide_time > 0.0f && pitch.slide_amount != 0.0f;
  // An infinite depth over an empty table gives infinity times 0, which is NaN rather than +0, so
  // the vibrato still counts as on.
  vibrato_on = pitch.vibrato_depth > 0.0f && (!pitch.vibrato_wave.empty() || std::isinf(pitch.vibrato_depth.value));
  arpeggio_on = !pitch.arpeggio_offsets.empty() && pitch.arpeggio_rate > 0.0f;
  tremolo_on = tremolo.depth > 0.0f;
  // A tremolo that has depth but an empty wave table fills no gain table.
  tremolo_table_read = tremolo_on && !tremolo.wave.empty();
  filter_on = filter.cutoff > 0.0f;
}

float PositionControls::pitch_factor(float secs) const {
  const PitchInputs& p = pitch;
  float s = 0.0f;  // semitones
  // The slide falls linearly to zero over slide_time: an amount of 12 with a time of 0.5 s gives 6
  // semitones at 0.25 s, and from slide_time on it adds nothing.
  if (p.slide_time > 0.0f) s = std::max(1.0f - secs / p.slide_time, 0.0f) * p.slide_amount;
  if (p.vibrato_depth > 0.0f) {
    const float v = p.vibrato_wave.empty()
                        ? 0.0f
                        : table_sample_reduced(p.vibrato_wave.span(), fmod_two_pi(secs * p.vibrato_rate * kTwoPi));
    s = s + p.vibrato_depth * v;
  }
  if (!p.arpeggio_offsets.empty() && p.arpeggio_rate > 0.0f) {
    // The index is the whole number of rate-length periods elapsed, taken modulo the offsets: rate
    // 8 at 0.3 s gives 2, and at 0.4 s gives 3, which wraps to 0 with 3 offsets.
    const std::uint64_t i = song::saturating_u64(p.arpeggio_rate * secs);
    s = s + p.arpeggio_offsets[i % p.arpeggio_offsets.size()];
  }
  return s != 0.0f ? song::math::pow(2.0f, s / 12.0f) : 1.0f;
}

float PositionControls::attack_level(float nf) const { return song::shape(attack.curve, nf / attack_frames_f); }

float PositionControls::decay_level(float x) const {
  // The curve's argument runs from 1 at x = 0 to 0 at the decay's frame count, and it stays at 0
  // after that.
  return song::shape(decay.curve, std::max(1.0f - x / decay_frames_f, 0.0f));
}

float PositionControls::release_level(std::uint64_t into_release) const {
  const float into = static_cast<float>(into_release);
  return song::shape(release.curve, std::max(1.0f - into / release_frames_f, 0.0f));
}

float PositionControls::filter_alpha(float nf) const {
  // z is 1 at the note's start and falls to 0 at the end of the filter envelope, where it stays.
  return alpha_for(1.0f - std::min(nf / filter_env_frames_f, 1.0f));
}

float PositionControls::alpha_for(float z) const {
  if (filter.in_octaves) {
    // From the cutoff plus the amount (10 Hz at the least) to the cutoff,
    // evenly in octaves: an ear hears a sweep's motion in octaves.
    constexpr float kLowest = 10.0f;
    // A cutoff of 1000 Hz with an amount of 3000 gives from = 4000 Hz, so a shaped z of 1, 0.5 or
    // 0 gives 4000, 2000 or 1000 Hz; the 10 Hz floor keeps the ratio positive.
    const float from = std::max(filter.cutoff + filter.env_amount, kLowest);
    const float cutoff = filter.cutoff * song::math::pow(from / filter.cutoff, song::shape(filter.curve, z));
    return one_pole_alpha(cutoff, song::kSampleRateFloat);
  }
  // In Hz the sweep is linear, and a negative sum is held at 0 Hz.
  const float cutoff = std::max(filter.cutoff + filter.env_amount * song::shape(filter.curve, z), 0.0f);
  return one_pole_alpha(cutoff, song::kSampleRateFloat);
}

float PositionControls::tremolo_gain(float secs) const {
  const float wave = table_sample_reduced(tremolo.wave.span(), fmod_two_pi(tremolo_rate_2pi * secs));
  // With depth 0.5, a wave at 1 gives a gain of 0.5 and a wave at -1 gives a gain of 1.
  return 1.0f - tremolo.depth * (0.5f * wave + 0.5f);  // a +-1 table swings 0..1
}

FrameControls::FrameControls(const song::Sound& sound, SharedTable vibrato_table, SharedTable tremolo_table,
                             std::uint64_t frames, song::Profile profile)
    : vibrato_table_(std::move(vibrato_table)),
      tremolo_table_(std::move(tremolo_table)),
      controls_(sound, view(vibrato_table_), view(tremolo_table_), profile) {
  const PositionControls& c = controls_;
  frames = std::min(frames, kMaxFrames);
  const auto fill = [](std::vector<float>& values, std::uint64_t count, auto value_at) {
    // Written once each, never zeroed first: these run to a million values.
    values.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t n = 0; n < count; ++n) values.push_back(value_at(n));
  };
  // Each value as the voice works it out at frame n, from float(n).
  const auto seconds = [](std::uint64_t n) { return static_cast<float>(n) / song::kSampleRateFloat; };
  // Without a slide, vibrato or arpeggio, the pitch table stays empty.
  if (c.slide_on || c.vibrato_on || c.arpeggio_on) {
    fill(pitch_factors_, frames, [&](std::uint64_t n) { return c.pitch_factor(seconds(n)); });
  }
  fill(attack_levels_, std::min(frames, c.attack.frames),
       [&](std::uint64_t n) { return c.attack_level(static_cast<float>(n)); });
  // This holds min(frames, decay frames) + 1 values; when the note is at least as long as the
  // decay, the last value is at x = decay frames, the curve at 0.
  if (c.decay.frames > 0) {
    fill(decay_levels_, std::min(frames, c.decay.frames) + 1,
         [&](std::uint64_t x) { return c.decay_level(static_cast<float>(x)); });
  }
  fill(release_levels_, std::min(frames, c.release.frames), [&](std::uint64_t k) { return c.release_level(k); });
  if (c.filter_on) {
    fill(filter_alphas_, std::min(frames, c.filter.env_frames),
         [&](std::uint64_t n) { return c.filter_alpha(static_cast<float>(n)); });
  }
  if (c.tremolo_table_read) {
    fill(tremolo_gains_, frames, [&](std::uint64_t n) { return c.tremolo_gain(seconds(n)); });
  }
}

}  // namespace melodrome::synth
