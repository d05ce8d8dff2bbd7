/*
 * Works out a sound's time-varying controls from a frame position alone: pitch factor, attack,
 * decay and release levels, filter coefficient and tremolo gain. PositionControls copies the
 * parameters, turns durations into frame counts and decides which controls are on. FrameControls
 * owns the vibrato and tremolo tables and fills one vector per control ahead of time. The same_*
 * methods compare two PositionControls stage by stage, bit for bit, so that tables filled for one
 * can serve another wherever a stage matches.
 */
#include "synth/frame_controls.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "src/song/frames.hpp"
#include "synth/wave_table.hpp"

namespace melodrome::synth {

namespace {

constexpr float kRate = static_cast<float>(song::kSampleRate);

// Compares bit patterns, so +0 and -0 differ and a NaN matches only the same NaN bits, unlike ==.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Matches the same storage, not equal contents: two equal tables at different addresses count as
// different.
bool same_table(std::span<const float> a, std::span<const float> b) {
  return a.data() == b.data() && a.size() == b.size();
}

std::span<const float> view(const SharedTable& table) {
  if (!table) return {};
  return *table;
}

}  // namespace

// Keeps only views of the vibrato and tremolo tables, so their storage must outlive this object.
PositionControls::PositionControls(const song::Sound& sound, std::span<const float> vibrato,
                                   std::span<const float> tremolo)
    : arpeggio(sound.arpeggio),
      attack_curve(sound.attack.curve),
      decay_curve(sound.decay.curve),
      release_curve(sound.release.curve),
      filter_curve(sound.filter_envelope.curve),
      vibrato_wave(vibrato),
      tremolo_wave(tremolo),
      slide_amount(sound.slide_amount),
      slide_time(sound.slide_time),
      vibrato_rate(sound.vibrato.rate),
      vibrato_depth(sound.vibrato.depth),
      tremolo_rate(sound.tremolo.rate),
      tremolo_depth(sound.tremolo.depth),
      filter_cutoff(sound.filter_cutoff),
      filter_env_amount(sound.filter_env_amount),
      attack_frames(song::seconds_to_frames(sound.attack.duration)),
      decay_frames(song::seconds_to_frames(sound.decay.duration)),
      release_frames(song::seconds_to_frames(sound.release.duration)),
      filter_env_frames(song::seconds_to_frames(sound.filter_envelope.duration)),
      attack_frames_f(static_cast<float>(attack_frames)),
      decay_frames_f(static_cast<float>(decay_frames)),
      release_frames_f(static_cast<float>(release_frames)),
      filter_env_frames_f(static_cast<float>(filter_env_frames)),
      tremolo_rate_2pi(tremolo_rate * kTwoPi) {
  // An offset that is always zero leaves the pitch alone: a slide of 0
  // semitones, or a vibrato of finite depth over an empty table (it adds
  // depth * 0 = +0).
  slide_on = slide_time > 0.0f && slide_amount != 0.0f;
  // An infinite depth stays on over an empty table, since inf * 0 is NaN, and NaN reaches the
  // pitch.
  vibrato_on = vibrato_depth > 0.0f && (!vibrato_wave.empty() || std::isinf(vibrato_depth));
  arpeggio_on = !arpeggio.offsets.empty() && arpeggio.rate > 0.0f;
  tremolo_on = tremolo_depth > 0.0f;
  // A tremolo can be on with an empty table; only a non-empty table is read per frame.
  tremolo_table_read = tremolo_on && !tremolo_wave.empty();
  filter_on = filter_cutoff > 0.0f;
}

float PositionControls::pitch_factor(float secs) const {
  float s = 0.0f;  // semitones
  // The slide falls linearly from slide_amount to 0 over slide_time: an amount of 12 with a time
  // of 0.5 s gives 6 semitones at 0.25 s.
  if (slide_time > 0.0f) s = std::max(1.0f - secs / slide_time, 0.0f) * slide_amount;
  if (vibrato_depth > 0.0f) {
    const float v = vibrato_wave.empty()
                        ? 0.0f
                        : table_sample_reduced(vibrato_wave, fmod_two_pi(secs * vibrato_rate * kTwoPi));
    s = s + vibrato_depth * v;
  }
  if (!arpeggio.offsets.empty() && arpeggio.rate > 0.0f) {
    // Steps through the offsets rate times a second and wraps: at rate 8 and 0.3 s this is step 2,
    // which reads offsets[2] of three.
    const std::uint64_t i = song::saturating_u64(arpeggio.rate * secs);
    s = s + arpeggio.offsets[i % arpeggio.offsets.size()];
  }
  // Twelve semitones double the frequency; a zero sum returns exactly 1 without calling pow.
  return s != 0.0f ? std::pow(2.0f, s / 12.0f) : 1.0f;
}

float PositionControls::attack_level(float nf) const {
  // The fill calls this only for nf below attack_frames, so the divisor is non-zero and the shape
  // input rises from 0 toward 1.
  return song::shape(attack_curve, nf / attack_frames_f);
}

float PositionControls::decay_level(float x) const {
  // x counts frames into the decay; the input falls from 1 to 0 and stays at 0 past decay_frames.
  return song::shape(decay_curve, std::max(1.0f - x / decay_frames_f, 0.0f));
}

float PositionControls::release_level(std::uint64_t into_release) const {
  const float into = static_cast<float>(into_release);
  return song::shape(release_curve, std::max(1.0f - into / release_frames_f, 0.0f));
}

float PositionControls::filter_alpha(float nf) const {
  // z falls from 1 at the start of the filter envelope to 0 at its end, and stays at 0 after that.
  return alpha_for(1.0f - std::min(nf / filter_env_frames_f, 1.0f));
}

float PositionControls::alpha_for(float z) const {
  const float cutoff =
      std::max(filter_cutoff + filter_env_amount * song::shape(filter_curve, z), 0.0f);
  // Gives a one-pole smoothing coefficient: a negative cutoff is clamped to 0, giving alpha 0, and
  // a cutoff of rate / 2π gives about 0.632.
  return 1.0f - std::exp(-kTwoPi * cutoff / kRate);
}

float PositionControls::tremolo_gain(float secs) const {
  // With depth 0.5 the gain runs from 1 at a table value of -1 down to 0.5 at +1.
  const float wave = table_sample_reduced(tremolo_wave, fmod_two_pi(tremolo_rate_2pi * secs));
  return 1.0f - tremolo_depth * (0.5f * wave + 0.5f);  // a +-1 table swings 0..1
}

bool PositionControls::same_pitch(const PositionControls& other) const {
  const auto same_offsets = [&] {
    if (arpeggio.offsets.size() != other.arpeggio.offsets.size()) return false;
    for (std::size_t i = 0; i < arpeggio.offsets.size(); ++i) {
      if (!same_bits(arpeggio.offsets[i], other.arpeggio.offsets[i])) return false;
    }
    return true;
  };
  return same_bits(slide_amount, other.slide_amount) && same_bits(slide_time, other.slide_time) &&
         same_bits(vibrato_rate, other.vibrato_rate) && same_bits(vibrato_depth, other.vibrato_depth) &&
         same_table(vibrato_wave, other.vibrato_wave) && same_bits(arpeggio.rate, other.arpeggio.rate) &&
         same_offsets();
}

bool PositionControls::same_attack(const PositionControls& other) const {
  return attack_frames == other.attack_frames && attack_curve == other.attack_curve;
}

bool PositionControls::same_decay(const PositionControls& other) const {
  return decay_frames == other.decay_frames && decay_curve == other.decay_curve;
}

bool PositionControls::same_release(const PositionControls& other) const {
  return release_frames == other.release_frames && release_curve == other.release_curve;
}

bool PositionControls::same_filter(const PositionControls& other) const {
  return same_bits(filter_cutoff, other.filter_cutoff) &&
         same_bits(filter_env_amount, other.filter_env_amount) &&
         filter_env_frames == other.filter_env_frames && filter_curve == other.filter_curve;
}

bool PositionControls::same_tremolo(const PositionControls& other) const {
  return same_bits(tremolo_rate, other.tremolo_rate) && same_bits(tremolo_depth, other.tremolo_depth) &&
         same_table(tremolo_wave, other.tremolo_wave);
}

// controls_ is built from views of the moved table members, so those members must be initialized
// before it; members initialize in declaration order.
FrameControls::FrameControls(const song::Sound& sound, SharedTable vibrato_table,
                             SharedTable tremolo_table, std::uint64_t frames)
    : vibrato_table_(std::move(vibrato_table)),
      tremolo_table_(std::move(tremolo_table)),
      controls_(sound, view(vibrato_table_), view(tremolo_table_)) {
  const PositionControls& c = controls_;
  // kMaxFrames bounds every table's length, whatever the note length.
  frames = std::min(frames, kMaxFrames);
  const auto fill = [](std::vector<float>& values, std::uint64_t count, auto value_at) {
    values.resize(static_cast<std::size_t>(count));
    for (std::uint64_t n = 0; n < count; ++n) values[static_cast<std::size_t>(n)] = value_at(n);
  };
  // Each value as the voice works it out at frame n, from float(n).
  const auto seconds = [](std::uint64_t n) { return static_cast<float>(n) / kRate; };
  if (c.slide_on || c.vibrato_on || c.arpeggio_on) {
    fill(pitch_factors_, frames, [&](std::uint64_t n) { return c.pitch_factor(seconds(n)); });
  }
  fill(attack_levels_, std::min(frames, c.attack_frames),
       [&](std::uint64_t n) { return c.attack_level(static_cast<float>(n)); });
  if (c.decay_frames > 0) {
    // The fill takes one more entry than frames so that x reaches decay_frames itself, where the
    // level is shape(0): a 3-frame decay fills x = 0..3.
    fill(decay_levels_, std::min(frames, c.decay_frames) + 1,
         [&](std::uint64_t x) { return c.decay_level(static_cast<float>(x)); });
  }
  // These entries are indexed by frames into the release, not by position in the note.
  fill(release_levels_, std::min(frames, c.release_frames),
       [&](std::uint64_t k) { return c.release_level(k); });
  if (c.filter_on) {
    fill(filter_alphas_, std::min(frames, c.filter_env_frames),
         [&](std::uint64_t n) { return c.filter_alpha(static_cast<float>(n)); });
  }
  if (c.tremolo_table_read) {
    fill(tremolo_gains_, frames, [&](std::uint64_t n) { return c.tremolo_gain(seconds(n)); });
  }
}

}  // namespace melodrome::synth
