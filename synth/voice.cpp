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
             HarmonicTables tables, SharedTable vibrato_table, SharedTable tremolo_table,
             std::shared_ptr<const FrameControls> shared)
    : frequency_envelope_(std::move(frequency_envelope)),
      volume_envelope_(std::move(volume_envelope)),
      tables_(std::move(tables)),
      vibrato_table_(std::move(vibrato_table)),
      tremolo_table_(std::move(tremolo_table)),
      by_position_(sound, view(vibrato_table_), view(tremolo_table_)),
      decay_curve_(sound.decay.curve),
      sustain_(sound.sustain),
      noise_(sound.noise),
      distortion_(sound.distortion),
      volume_(sound.volume),
      duty_sweep_(sound.duty_sweep),
      steps_(sound.steps),
      note_frames_(note_frames),
      decay_frames_(song::seconds_to_frames(sound.decay.duration)),
      shared_(std::move(shared)) {
  const PositionControls& c = by_position_;
  total_frames_ = note_frames_ > kNever - c.release_frames ? kNever : note_frames_ + c.release_frames;

  note_frames_f_ = static_cast<float>(note_frames_);
  decay_frames_f_ = static_cast<float>(decay_frames_);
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
  constant_tremolo_gain_ = c.tremolo_on ? 1.0f - c.tremolo_depth * 0.5f : 1.0f;
  distortion_drive_ = 1.0f + distortion_;
  settled_alpha_ = c.alpha_for(0.0f);

  pitch_bends_ = c.slide_on || c.vibrato_on || c.arpeggio_on;
  constant_frequency_ = frequency_envelope_.size() <= 1;
  frequency_envelope_value_ = song::sample_envelope(frequency_envelope_, 0.0f);
  pitch_moves_ = !constant_frequency_ || pitch_bends_;
  constant_increment_ = phase_increment(0, 0.0f, 0.0f);

  constant_volume_ = volume_envelope_.size() <= 1;
  volume_envelope_value_ = song::sample_envelope(volume_envelope_, 0.0f);
  needs_note_time_ = !constant_volume_ || !constant_frequency_;
  needs_seconds_ = c.tremolo_table_read || pitch_moves_;

  if (shared_) {
    const PositionControls& other = shared_->controls();
    if (c.same_pitch(other)) pitch_factors_ = shared_->pitch_factors();
    if (c.same_attack(other)) attack_levels_ = shared_->attack_levels();
    if (c.same_release(other)) release_levels_ = shared_->release_levels();
    if (c.same_filter(other)) filter_alphas_ = shared_->filter_alphas();
    if (c.same_tremolo(other)) tremolo_gains_ = shared_->tremolo_gains();
  }
}

float Voice::envelope_level(std::uint64_t n, float nf) const {
  const PositionControls& c = by_position_;
  float a = 1.0f;
  if (n < c.attack_frames) a = n < attack_levels_.size() ? attack_levels_[n] : c.attack_level(nf);
  float d = 1.0f;
  if (n >= decay_start_) {
    // The decay fades the note to 0 over its last D frames; x is negative
    // before that, and a decay longer than the note starts below full level.
    const float x = decay_offset_ + nf;
    d = song::shape(decay_curve_, std::max(1.0f - x / decay_frames_f_, 0.0f));
  }
  float r = 1.0f;
  if (n >= note_frames_ && c.release_frames > 0) {
    const std::uint64_t into_release = n - note_frames_;
    r = into_release < release_levels_.size() ? release_levels_[into_release]
                                              : c.release_level(into_release);
  }
  return std::fmin(a, d * r) * sustain_;
}

MELODROME_HOT_PATH float Voice::phase_increment(std::uint64_t n, float t, float secs) const {
  float f = constant_frequency_ ? frequency_envelope_value_
                                : song::sample_envelope(frequency_envelope_, t);
  if (n < pitch_factors_.size()) {
    f = f * pitch_factors_[n];
  } else if (pitch_bends_) {
    f = f * by_position_.pitch_factor(secs);
  }
  return f * kTwoPi / kRate;
}

[[gnu::always_inline]] inline Voice::Controls Voice::controls_at(std::uint64_t n) const {
  const PositionControls& p = by_position_;
  const float nf = static_cast<float>(n);
  float t = 0.0f;
  if (needs_note_time_ && note_frames_ > 0) t = nf / note_frames_f_;
  const float secs = needs_seconds_ ? nf / kRate : 0.0f;
  Controls c;

  // Between the attack and the decay (and with no release running) every
  // stage is at 1, so the envelope is min(1, 1 * 1) * sustain = sustain.
  const bool steady = n >= p.attack_frames && n < decay_start_ &&
                      (n < note_frames_ || p.release_frames == 0);
  c.envelope = steady ? sustain_ : envelope_level(n, nf);

  c.tremolo = constant_tremolo_gain_;
  if (p.tremolo_table_read) {
    c.tremolo = n < tremolo_gains_.size() ? tremolo_gains_[n] : p.tremolo_gain(secs);
  }

  c.sweep = 0.0f;
  if (sweep_on_ && note_frames_ > 0) c.sweep = std::min(nf / note_frames_f_, 1.0f);

  c.level = constant_volume_ ? volume_envelope_value_ : song::sample_envelope(volume_envelope_, t);

  // Once the filter envelope has ended the cutoff no longer moves.
  c.alpha = settled_alpha_;
  if (p.filter_on && n < p.filter_env_frames) {
    c.alpha = n < filter_alphas_.size() ? filter_alphas_[n] : p.filter_alpha(nf);
  }

  c.increment = pitch_moves_ ? phase_increment(n, t, secs) : constant_increment_;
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
    if (by_position_.filter_on) {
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
