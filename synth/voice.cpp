#include "synth/voice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "src/song/frames.hpp"
#include "synth/hot_path.hpp"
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
  vibrato_wave_ = view(vibrato_table_);
  tremolo_wave_ = view(tremolo_table_);
  tremolo_table_read_ = tremolo_on_ && !tremolo_wave_.empty();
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
                (!vibrato_wave_.empty() || std::isinf(vibrato_depth_));
  arpeggio_on_ = !arpeggio_.offsets.empty() && arpeggio_.rate > 0.0f;
  constant_frequency_ = frequency_envelope_.size() <= 1;
  frequency_envelope_value_ = song::sample_envelope(frequency_envelope_, 0.0f);
  pitch_moves_ = !constant_frequency_ || slide_on_ || vibrato_on_ || arpeggio_on_;
  constant_increment_ = phase_increment(0.0f, 0.0f);

  constant_volume_ = volume_envelope_.size() <= 1;
  volume_envelope_value_ = song::sample_envelope(volume_envelope_, 0.0f);
  needs_note_time_ = !constant_volume_ || !constant_frequency_;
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

MELODROME_HOT_PATH float Voice::phase_increment(float t, float secs) const {
  float f = constant_frequency_ ? frequency_envelope_value_
                                : song::sample_envelope(frequency_envelope_, t);
  float s = 0.0f;  // semitones
  if (slide_time_ > 0.0f) s = std::max(1.0f - secs / slide_time_, 0.0f) * slide_amount_;
  if (vibrato_depth_ > 0.0f) {
    const float v = vibrato_wave_.empty()
                        ? 0.0f
                        : table_sample_reduced(vibrato_wave_,
                                               fmod_two_pi(secs * vibrato_rate_ * kTwoPi));
    s = s + vibrato_depth_ * v;
  }
  if (!arpeggio_.offsets.empty() && arpeggio_.rate > 0.0f) {
    const std::uint64_t i = song::saturating_u64(arpeggio_.rate * secs);
    s = s + arpeggio_.offsets[i % arpeggio_.offsets.size()];
  }
  if (s != 0.0f) f = f * std::pow(2.0f, s / 12.0f);
  return f * kTwoPi / kRate;
}

[[gnu::always_inline]] inline Voice::Controls Voice::controls_at(std::uint64_t n) const {
  const float nf = static_cast<float>(n);
  float t = 0.0f;
  if (needs_note_time_ && note_frames_ > 0) t = nf / note_frames_f_;
  const float secs = needs_seconds_ ? nf / kRate : 0.0f;
  Controls c;

  // Between the attack and the decay (and with no release running) every
  // stage is at 1, so the envelope is min(1, 1 * 1) * sustain = sustain.
  const bool steady = n >= attack_frames_ && n < decay_start_ &&
                      (n < note_frames_ || release_frames_ == 0);
  c.envelope = steady ? sustain_ : envelope_level(n, nf);

  c.tremolo = constant_tremolo_gain_;
  if (tremolo_table_read_) {
    const float wave =
        table_sample_reduced(tremolo_wave_, fmod_two_pi(tremolo_rate_2pi_ * secs));
    c.tremolo = 1.0f - tremolo_depth_ * (0.5f * wave + 0.5f);  // a +-1 table swings 0..1
  }

  c.sweep = 0.0f;
  if (sweep_on_ && note_frames_ > 0) c.sweep = std::min(nf / note_frames_f_, 1.0f);

  c.level = constant_volume_ ? volume_envelope_value_ : song::sample_envelope(volume_envelope_, t);

  // Once the filter envelope has ended the cutoff no longer moves.
  c.alpha = filter_on_ && n < filter_env_frames_
                ? alpha_for(1.0f - std::min(nf / filter_env_frames_f_, 1.0f))
                : settled_alpha_;

  c.increment = pitch_moves_ ? phase_increment(t, secs) : constant_increment_;
  return c;
}

MELODROME_HOT_PATH void Voice::add_oscillator(const Osc& osc, const Controls* controls, const double* phases,
                           float* sums, std::size_t run) const {
  const double steps = static_cast<double>(steps_);
  const auto quantised = [&](double theta) {
    // The phase held on `steps` equal positions per cycle.
    return std::floor(theta / kTwoPiWide * steps) / steps * kTwoPiWide;
  };
  if (osc.kind == OscKind::Pulse) {
    for (std::size_t i = 0; i < run; ++i) {
      double theta = osc.multiplier * phases[i];
      if (steps_ > 0) theta = quantised(theta);
      const float width = std::clamp(duty_sweep_ * controls[i].sweep + osc.duty, 0.0f, 1.0f);
      const double cycles = theta / kTwoPiWide;
      const double p = cycles - std::trunc(cycles);  // fraction of the cycle
      sums[i] = sums[i] + (p < static_cast<double>(width) ? osc.weight : -osc.weight);
    }
    return;
  }
  std::array<double, kRun> thetas;
  if (steps_ > 0) {
    for (std::size_t i = 0; i < run; ++i) thetas[i] = quantised(osc.multiplier * phases[i]);
  } else {
    for (std::size_t i = 0; i < run; ++i) thetas[i] = osc.multiplier * phases[i];
  }
  add_table_samples({osc.table, osc.table_size}, osc.weight, thetas.data(), sums, run);
}

MELODROME_HOT_PATH void Voice::render_run(std::span<float> out) {
  // The frames of a run are worked out stage by stage rather than one after
  // another: most of a frame depends only on its position, and each
  // oscillator's reads depend only on the phases, so the frames of a stage
  // are independent and overlap in the processor, where one frame at a time
  // would wait on each long chain of dependent operations. Each frame's own
  // arithmetic, and its order, is unchanged.
  const std::size_t run = out.size();
  std::array<Controls, kRun> controls;
  std::array<double, kRun> phases;
  std::array<float, kRun> sums;
  for (std::size_t i = 0; i < run; ++i) {
    controls[i] = controls_at(position_ + i);
    phases[i] = phase_;
    phase_ += static_cast<double>(controls[i].increment);
    sums[i] = 0.0f;
  }
  for (const Osc& osc : oscs_) add_oscillator(osc, controls.data(), phases.data(), sums.data(), run);

  for (std::size_t i = 0; i < run; ++i) {
    const Controls& c = controls[i];
    float w = 0.0f;
    if (noise_on_) {
      noise_state_ = noise_state_ * 1103515245u + 12345u;
      w = static_cast<float>(noise_state_ >> 16) * (1.0f / 32768.0f) - 1.0f;
    }
    float m = noise_ * w + sums[i];
    if (distortion_ > 0.0f) m = std::tanh(m * distortion_drive_);
    const float y = c.tremolo * (c.envelope * m) * volume_ * c.level * 0.5f;
    if (filter_on_) {
      filter_state_ = filter_state_ + (y - filter_state_) * c.alpha;
      out[i] = filter_state_;
    } else {
      out[i] = y;
    }
  }
  position_ += run;
}

std::optional<float> Voice::next() {
  if (ended()) return std::nullopt;
  float sample = 0.0f;
  render_run({&sample, 1});
  return sample;
}

std::size_t Voice::render(std::span<float> out) {
  const std::uint64_t remaining = ended() ? 0 : total_frames_ - position_;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining));
  for (std::size_t done = 0; done < count; done += kRun) {
    render_run(out.subspan(done, std::min(kRun, count - done)));
  }
  return count;
}

}  // namespace melodrome::synth
