#include "synth/voice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "src/song/frames.hpp"
#include "synth/wave_table.hpp"

namespace melodrome::synth {

namespace {

constexpr float kRate = static_cast<float>(song::kSampleRate);
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

std::span<const float> view(const SharedTable& table) {
  if (!table) return {};
  return *table;
}

/// First frame n at which offset + float(n) > 0. The sum never decreases as
/// n grows (conversion to float is monotonic), so a binary search over all
/// frame positions finds it exactly, however coarse float(n) becomes.
std::uint64_t first_positive(float offset) {
  if (offset > 0.0f) return 0;
  std::uint64_t low = 0;      // offset + float(low) <= 0
  std::uint64_t high = kNever;  // answer is at most here (never reached in practice)
  if (!(offset + static_cast<float>(high) > 0.0f)) return kNever;
  while (high - low > 1) {
    const std::uint64_t mid = low + (high - low) / 2;
    if (offset + static_cast<float>(mid) > 0.0f) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return high;
}

}  // namespace

Voice::Voice(const song::Sound& sound, std::vector<song::WavePoint> frequency_envelope,
             std::vector<song::WavePoint> volume_envelope, std::uint64_t note_frames,
             HarmonicTables tables, SharedTable vibrato_table, SharedTable tremolo_table)
    : frequency_envelope_(std::move(frequency_envelope)),
      volume_envelope_(std::move(volume_envelope)),
      tables_(std::move(tables)),
      vibrato_table_(std::move(vibrato_table)),
      tremolo_table_(std::move(tremolo_table)),
      arpeggio_(sound.arpeggio),
      attack_curve_(sound.attack.curve),
      decay_curve_(sound.decay.curve),
      release_curve_(sound.release.curve),
      filter_curve_(sound.filter_envelope.curve),
      sustain_(sound.sustain),
      noise_(sound.noise),
      distortion_(sound.distortion),
      volume_(sound.volume),
      slide_amount_(sound.slide_amount),
      slide_time_(sound.slide_time),
      vibrato_rate_(sound.vibrato.rate),
      vibrato_depth_(sound.vibrato.depth),
      tremolo_rate_(sound.tremolo.rate),
      tremolo_depth_(sound.tremolo.depth),
      filter_cutoff_(sound.filter_cutoff),
      filter_env_amount_(sound.filter_env_amount),
      duty_sweep_(sound.duty_sweep),
      steps_(sound.steps),
      note_frames_(note_frames),
      attack_frames_(song::seconds_to_frames(sound.attack.duration)),
      decay_frames_(song::seconds_to_frames(sound.decay.duration)),
      release_frames_(song::seconds_to_frames(sound.release.duration)),
      filter_env_frames_(song::seconds_to_frames(sound.filter_envelope.duration)) {
  total_frames_ = note_frames_ > kNever - release_frames_ ? kNever : note_frames_ + release_frames_;

  note_frames_f_ = static_cast<float>(note_frames_);
  attack_frames_f_ = static_cast<float>(attack_frames_);
  decay_frames_f_ = static_cast<float>(decay_frames_);
  release_frames_f_ = static_cast<float>(release_frames_);
  filter_env_frames_f_ = static_cast<float>(filter_env_frames_);
  decay_offset_ = decay_frames_f_ - note_frames_f_;
  decay_start_ = decay_frames_ > 0 ? first_positive(decay_offset_) : kNever;

  sweep_on_ = duty_sweep_ != 0.0f;  // NaN sweeps too
  oscs_.reserve(sound.harmonics.size());
  for (std::size_t k = 0; k < sound.harmonics.size(); ++k) {
    const song::Harmonic& harmonic = sound.harmonics[k];
    Osc osc;
    osc.multiplier = static_cast<double>(harmonic.multiplier);
    osc.weight = harmonic.weight;
    osc.duty = harmonic.duty;
    if (sweep_on_ && harmonic.duty > 0.0f) {
      osc.kind = OscKind::Pulse;
    } else if (tables_ && k < tables_->size() && !(*tables_)[k].empty()) {
      osc.kind = OscKind::Table;
      osc.table = (*tables_)[k].data();
      osc.table_size = (*tables_)[k].size();
    } else {
      // Adds +0 to a sum that starts at +0 and so is never -0: no effect.
      continue;
    }
    oscs_.push_back(osc);
  }

  noise_on_ = noise_ > 0.0f;
  tremolo_on_ = tremolo_depth_ > 0.0f;
  tremolo_table_read_ = tremolo_on_ && !view(tremolo_table_).empty();
  constant_tremolo_gain_ = tremolo_on_ ? 1.0f - tremolo_depth_ * 0.5f : 1.0f;
  tremolo_rate_2pi_ = tremolo_rate_ * kTwoPi;
  distortion_drive_ = 1.0f + distortion_;
  filter_on_ = filter_cutoff_ > 0.0f;
  settled_alpha_ = alpha_for(0.0f);

  // A pitch offset that is always zero leaves the frequency alone: a slide of
  // 0 semitones, or a vibrato of finite depth over an empty table (it adds
  // depth * 0 = +0).
  slide_on_ = slide_time_ > 0.0f && slide_amount_ != 0.0f;
  vibrato_on_ = vibrato_depth_ > 0.0f &&
                (!view(vibrato_table_).empty() || std::isinf(vibrato_depth_));
  arpeggio_on_ = !arpeggio_.offsets.empty() && arpeggio_.rate > 0.0f;
  pitch_moves_ = frequency_envelope_.size() > 1 || slide_on_ || vibrato_on_ || arpeggio_on_;
  constant_increment_ = phase_increment(0.0f, 0.0f);

  constant_volume_ = volume_envelope_.size() <= 1;
  volume_envelope_value_ = song::sample_envelope(volume_envelope_, 0.0f);
  needs_note_time_ = !constant_volume_ || (pitch_moves_ && frequency_envelope_.size() > 1);
  needs_seconds_ = tremolo_table_read_ || pitch_moves_;
}

float Voice::envelope_level(std::uint64_t n, float nf) const {
  float a = 1.0f;
  if (n < attack_frames_) a = song::shape(attack_curve_, nf / attack_frames_f_);
  float d = 1.0f;
  if (n >= decay_start_) {
    // The decay fades the note to 0 over its last D frames; x is negative
    // before that, and a decay longer than the note starts below full level.
    const float x = decay_offset_ + nf;
    d = song::shape(decay_curve_, std::max(1.0f - x / decay_frames_f_, 0.0f));
  }
  float r = 1.0f;
  if (n >= note_frames_ && release_frames_ > 0) {
    const float into_release = static_cast<float>(n - note_frames_);
    r = song::shape(release_curve_, std::max(1.0f - into_release / release_frames_f_, 0.0f));
  }
  return std::fmin(a, d * r) * sustain_;
}

float Voice::alpha_for(float z) const {
  const float cutoff =
      std::max(filter_cutoff_ + filter_env_amount_ * song::shape(filter_curve_, z), 0.0f);
  return 1.0f - std::exp(-kTwoPi * cutoff / kRate);
}

float Voice::phase_increment(float t, float secs) const {
  float f = song::sample_envelope(frequency_envelope_, t);
  float s = 0.0f;  // semitones
  if (slide_time_ > 0.0f) s = std::max(1.0f - secs / slide_time_, 0.0f) * slide_amount_;
  if (vibrato_depth_ > 0.0f) {
    const auto table = view(vibrato_table_);
    const float v = table.empty() ? 0.0f
                                  : table_sample(table, static_cast<double>(fmod_two_pi(
                                                            secs * vibrato_rate_ * kTwoPi)));
    s = s + vibrato_depth_ * v;
  }
  if (!arpeggio_.offsets.empty() && arpeggio_.rate > 0.0f) {
    const std::uint64_t i = song::saturating_frames(arpeggio_.rate * secs);
    s = s + arpeggio_.offsets[i % arpeggio_.offsets.size()];
  }
  if (s != 0.0f) f = f * std::pow(2.0f, s / 12.0f);
  return f * kTwoPi / kRate;
}

[[gnu::always_inline]] inline float Voice::frame() {
  const std::uint64_t n = position_;
  const float nf = static_cast<float>(n);
  float t = 0.0f;
  if (needs_note_time_ && note_frames_ > 0) t = nf / note_frames_f_;
  const float secs = needs_seconds_ ? nf / kRate : 0.0f;

  // Between the attack and the decay (and with no release running) every
  // stage is at 1, so the envelope is min(1, 1 * 1) * sustain = sustain.
  const bool steady = n >= attack_frames_ && n < decay_start_ &&
                      (n < note_frames_ || release_frames_ == 0);
  const float e = steady ? sustain_ : envelope_level(n, nf);

  float g = constant_tremolo_gain_;
  if (tremolo_table_read_) {
    const float wave = table_sample(view(tremolo_table_),
                                    static_cast<double>(fmod_two_pi(tremolo_rate_2pi_ * secs)));
    g = 1.0f - tremolo_depth_ * (0.5f * wave + 0.5f);  // a +-1 table swings 0..1
  }

  float w = 0.0f;
  if (noise_on_) {
    noise_state_ = noise_state_ * 1103515245u + 12345u;
    w = static_cast<float>(noise_state_ >> 16) * (1.0f / 32768.0f) - 1.0f;
  }

  float q = 0.0f;  // how far the pulse widths have swept
  if (sweep_on_ && note_frames_ > 0) q = std::min(nf / note_frames_f_, 1.0f);
  const double steps = static_cast<double>(steps_);
  float sum = 0.0f;
  for (const Osc& osc : oscs_) {
    double theta = osc.multiplier * phase_;
    if (steps_ > 0) theta = std::floor(theta / kTwoPiWide * steps) / steps * kTwoPiWide;
    float h;
    if (osc.kind == OscKind::Pulse) {
      const float width = std::clamp(duty_sweep_ * q + osc.duty, 0.0f, 1.0f);
      const double cycles = theta / kTwoPiWide;
      const double p = cycles - std::trunc(cycles);
      h = p < static_cast<double>(width) ? osc.weight : -osc.weight;
    } else {
      h = osc.weight * table_sample({osc.table, osc.table_size}, theta);
    }
    sum = sum + h;
  }

  float m = noise_ * w + sum;
  if (distortion_ > 0.0f) m = std::tanh(m * distortion_drive_);

  const float level =
      constant_volume_ ? volume_envelope_value_ : song::sample_envelope(volume_envelope_, t);
  const float y = g * (e * m) * volume_ * level * 0.5f;

  float out = y;
  if (filter_on_) {
    // Once the filter envelope has ended the cutoff no longer moves.
    const float alpha = n < filter_env_frames_ ? alpha_for(1.0f - std::min(nf / filter_env_frames_f_, 1.0f))
                                               : settled_alpha_;
    filter_state_ = filter_state_ + (y - filter_state_) * alpha;
    out = filter_state_;
  }

  const float increment = pitch_moves_ ? phase_increment(t, secs) : constant_increment_;
  phase_ += static_cast<double>(increment);
  position_ = n + 1;
  return out;
}

std::optional<float> Voice::next() {
  if (ended()) return std::nullopt;
  return frame();
}

std::size_t Voice::render(std::span<float> out) {
  const std::uint64_t remaining = ended() ? 0 : total_frames_ - position_;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining));
  for (std::size_t i = 0; i < count; ++i) out[i] = frame();
  return count;
}

}  // namespace melodrome::synth
