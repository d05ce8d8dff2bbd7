#include "src/synth/voice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "src/song/float_math.hpp"
#include "src/song/frames.hpp"
#include "src/synth/hot_path.hpp"
#include "src/synth/one_pole.hpp"
#include "src/synth/wave_table.hpp"

namespace melodrome::synth {

namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

/// First frame n at which offset + float(n) > 0. The sum never decreases as
/// n grows (conversion to float is monotonic), so a binary search over all
/// frame positions finds it exactly, however coarse float(n) becomes.
std::uint64_t first_positive(float offset) {
  if (offset > 0.0f) return 0;
  std::uint64_t low = 0;        // offset + float(low) <= 0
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

/// Adds `weight` times the band's cycle read at each position: a loop of its
/// own over memory that cannot overlap, so that the reads go side by side.
MELODROME_HOT_PATH void add_band_samples(const BandLimitedWave::Segment* __restrict row, float weight,
                                         const std::int32_t* __restrict whole, const float* __restrict fraction,
                                         float* __restrict sums, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    sums[i] = sums[i] + weight * BandLimitedWave::interpolate(row[whole[i]], fraction[i]);
  }
}

}  // namespace

Voice::Voice(const song::Sound& sound, std::vector<song::WavePoint> frequency_envelope,
             std::vector<song::WavePoint> volume_envelope, std::uint64_t note_frames, HarmonicTables tables,
             SharedTable vibrato_table, SharedTable tremolo_table, std::shared_ptr<const FrameControls> shared,
             SharedStudioWaves studio)
    : frequency_envelope_(std::move(frequency_envelope)),
      volume_envelope_(std::move(volume_envelope)),
      tables_(std::move(tables)),
      studio_(std::move(studio)),
      vibrato_table_(std::move(vibrato_table)),
      tremolo_table_(std::move(tremolo_table)),
      by_position_(sound, view(vibrato_table_), view(tremolo_table_),
                   studio_ ? song::Profile::Studio : song::Profile::Exact),
      sustain_(sound.sustain),
      noise_(sound.noise),
      distortion_(sound.distortion),
      volume_(sound.volume),
      duty_sweep_(sound.duty_sweep),
      steps_(sound.steps),
      note_frames_(note_frames),
      shared_(std::move(shared)) {
  const PositionControls& c = by_position_;
  total_frames_ = note_frames_ > kNever - c.release.frames ? kNever : note_frames_ + c.release.frames;

  note_frames_f_ = static_cast<float>(note_frames_);
  decay_offset_ = c.decay_frames_f - note_frames_f_;
  decay_start_ = c.decay.frames > 0 ? first_positive(decay_offset_) : kNever;
  // Below 2^24 every whole number is a float, and so are the sums and
  // differences of the decay's terms.
  constexpr std::uint64_t kExact = std::uint64_t{1} << 24;
  decay_by_whole_x_ = c.decay.frames < kExact && note_frames_ < kExact && c.release.frames < kExact &&
                      c.decay.frames + note_frames_ + c.release.frames < kExact;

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
    if (studio_) {
      if (osc.kind == OscKind::Table && k < studio_->harmonics.size()) osc.band = studio_->harmonics[k].get();
      // A stepped pulse with a sweeping width keeps the exact read.
      if (osc.kind == OscKind::Pulse && steps_ == 0) osc.band = studio_->saw.get();
    }
    oscs_.push_back(osc);
  }

  noise_on_ = noise_ > 0.0f;
  constant_tremolo_gain_ = c.tremolo_on ? 1.0f - c.tremolo.depth * 0.5f : 1.0f;
  distortion_drive_ = 1.0f + distortion_;
  settled_alpha_ = c.alpha_for(0.0f);

  pitch_bends_ = c.slide_on || c.vibrato_on || c.arpeggio_on;
  constant_frequency_ = frequency_envelope_.size() <= 1;
  frequency_envelope_value_ = song::sample_envelope(frequency_envelope_, 0.0f);
  pitch_moves_ = !constant_frequency_ || pitch_bends_;
  constant_increment_ = phase_increment(0, 0.0f, 0.0f);

  constant_volume_ = volume_envelope_.size() <= 1;
  volume_envelope_value_ = song::sample_envelope(volume_envelope_, 0.0f);

  if (shared_) {
    const PositionControls& other = shared_->controls();
    if (c.pitch == other.pitch) pitch_factors_ = shared_->pitch_factors();
    if (c.attack == other.attack) attack_levels_ = shared_->attack_levels();
    if (c.decay == other.decay) decay_levels_ = shared_->decay_levels();
    if (c.release == other.release) release_levels_ = shared_->release_levels();
    if (c.filter == other.filter) filter_alphas_ = shared_->filter_alphas();
    if (c.tremolo == other.tremolo) tremolo_gains_ = shared_->tremolo_gains();
  }
}

[[gnu::always_inline]] inline void Voice::fill_envelope(std::array<float, kRun>& envelope, std::size_t run) const {
  const PositionControls& c = by_position_;
  const std::uint64_t first = position_;
  const std::uint64_t end = first + run;
  // Between the attack and the decay (and with no release running) every
  // stage is at 1, so the envelope is min(1, 1 * 1) * sustain = sustain.
  const auto steady = [&](std::uint64_t n) {
    return n >= c.attack.frames && n < decay_start_ && (n < note_frames_ || c.release.frames == 0);
  };
  if (steady(first) && steady(end - 1)) {  // the steady frames are one unbroken span
    std::fill_n(envelope.begin(), run, sustain_);
    return;
  }
  // Each stage's level over the run, 1 where the stage does not act.
  std::array<float, kRun> attack, decay, release;
  std::fill_n(attack.begin(), run, 1.0f);
  std::fill_n(decay.begin(), run, 1.0f);
  std::fill_n(release.begin(), run, 1.0f);
  const auto at = [&](std::uint64_t n) { return static_cast<std::size_t>(n - first); };
  for (std::uint64_t n = first; n < std::min(end, c.attack.frames); ++n) {
    attack[at(n)] = n < attack_levels_.size() ? attack_levels_[n] : c.attack_level(static_cast<float>(n));
  }
  for (std::uint64_t n = std::max(first, decay_start_); n < end; ++n) {
    // The decay fades the note to 0 over its last D frames; x is negative
    // before that, and a decay longer than the note starts below full level.
    // From the decay's end on (x >= D) the level stays at the end's.
    const std::uint64_t whole_x = std::min(c.decay.frames + n - note_frames_, c.decay.frames);
    decay[at(n)] = decay_by_whole_x_ && whole_x < decay_levels_.size()
                       ? decay_levels_[whole_x]
                       : c.decay_level(decay_offset_ + static_cast<float>(n));
  }
  if (c.release.frames > 0) {
    for (std::uint64_t n = std::max(first, note_frames_); n < end; ++n) {
      const std::uint64_t into_release = n - note_frames_;
      release[at(n)] =
          into_release < release_levels_.size() ? release_levels_[into_release] : c.release_level(into_release);
    }
  }
  for (std::size_t i = 0; i < run; ++i) {
    envelope[i] = lesser_level(attack[i], decay[i] * release[i]) * sustain_;
  }
}

inline float Voice::phase_increment(std::uint64_t n, float t, float secs) const {
  float f = constant_frequency_ ? frequency_envelope_value_
            : studio_           ? song::sample_envelope_in_octaves(frequency_envelope_, t)
                                : song::sample_envelope(frequency_envelope_, t);
  if (n < pitch_factors_.size()) {
    f = f * pitch_factors_[n];
  } else if (pitch_bends_) {
    f = f * by_position_.pitch_factor(secs);
  }
  return f * kTwoPi / song::kSampleRateFloat;
}

MELODROME_HOT_PATH void Voice::fill_controls(RunControls& c, std::size_t run) const {
  // Column by column, so that each control takes its shortcut once per run:
  // a value that cannot change, or one read from the shared controls.
  const PositionControls& p = by_position_;
  const std::uint64_t first = position_;
  const std::uint64_t end = first + run;
  const auto frame = [&](std::size_t i) { return static_cast<float>(first + i); };
  const auto note_time = [&](std::size_t i) { return note_frames_ > 0 ? frame(i) / note_frames_f_ : 0.0f; };
  const auto fill = [&](std::array<float, kRun>& column, float value) { std::fill_n(column.begin(), run, value); };
  const auto covered = [&](std::span<const float> shared) { return end <= shared.size(); };

  fill_envelope(c.envelope, run);

  if (!p.tremolo_table_read) {
    fill(c.tremolo, constant_tremolo_gain_);
  } else if (covered(tremolo_gains_)) {
    std::copy_n(tremolo_gains_.begin() + static_cast<std::ptrdiff_t>(first), run, c.tremolo.begin());
  } else {
    for (std::size_t i = 0; i < run; ++i) {
      const std::uint64_t n = first + i;
      c.tremolo[i] = n < tremolo_gains_.size() ? tremolo_gains_[n] : p.tremolo_gain(frame(i) / song::kSampleRateFloat);
    }
  }

  if (sweep_on_ && note_frames_ > 0) {
    for (std::size_t i = 0; i < run; ++i) c.sweep[i] = std::min(frame(i) / note_frames_f_, 1.0f);
  } else {
    fill(c.sweep, 0.0f);
  }

  if (constant_volume_) {
    fill(c.level, volume_envelope_value_);
  } else {
    for (std::size_t i = 0; i < run; ++i) c.level[i] = song::sample_envelope(volume_envelope_, note_time(i));
  }

  // Once the filter envelope has ended the cutoff no longer moves.
  if (!p.filter_on || first >= p.filter.env_frames) {
    fill(c.alpha, settled_alpha_);
  } else if (covered(filter_alphas_)) {
    std::copy_n(filter_alphas_.begin() + static_cast<std::ptrdiff_t>(first), run, c.alpha.begin());
  } else {
    for (std::size_t i = 0; i < run; ++i) {
      const std::uint64_t n = first + i;
      c.alpha[i] = n >= p.filter.env_frames    ? settled_alpha_
                   : n < filter_alphas_.size() ? filter_alphas_[n]
                                               : p.filter_alpha(frame(i));
    }
  }

  fill_increments(c.increment, first, run);
}

MELODROME_HOT_PATH void Voice::fill_increments(std::array<float, kRun>& increment, std::uint64_t first,
                                               std::size_t run) const {
  if (!pitch_moves_) {
    std::fill_n(increment.begin(), run, constant_increment_);
  } else if (constant_frequency_ && first + run <= pitch_factors_.size()) {
    const float* factors = pitch_factors_.data() + first;
    for (std::size_t i = 0; i < run; ++i)
      increment[i] = frequency_envelope_value_ * factors[i] * kTwoPi / song::kSampleRateFloat;
  } else {
    for (std::size_t i = 0; i < run; ++i) {
      const float frame = static_cast<float>(first + i);
      const float note_time = note_frames_ > 0 && !constant_frequency_ ? frame / note_frames_f_ : 0.0f;
      increment[i] = phase_increment(first + i, note_time, frame / song::kSampleRateFloat);
    }
  }
}

float Voice::step_peak(const RunControls& controls, std::size_t run) const {
  // The whole control step the run lies in, so that the band never depends
  // on where a caller's block began.
  std::array<float, kRun> whole;
  const float* increments = controls.increment.data();
  if (run < kRun) {
    const std::uint64_t step = position_ - position_ % kRun;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kRun, total_frames_ - step));
    fill_increments(whole, step, length);
    increments = whole.data();
    run = length;
  }
  float peak = 0.0f;
  for (std::size_t i = 0; i < run; ++i) peak = std::max(peak, std::fabs(increments[i]));  // a NaN is passed over
  return peak;
}

MELODROME_HOT_PATH void Voice::add_band_limited(const Osc& osc, const RunControls& controls, float peak,
                                                const double* phases, bool phases_rise, float* sums,
                                                std::size_t run) const {
  const BandLimitedWave& wave = *osc.band;
  // One band for the whole control step: the one that keeps every partial
  // below half the sample rate at the step's highest pitch.
  const std::size_t band = wave.band_for(peak * static_cast<float>(std::fabs(osc.multiplier)) / kTwoPi);
  if (osc.kind == OscKind::Table && phases_rise && osc.multiplier >= 0.0 &&
      osc.multiplier * phases[run - 1] < detail::kFastReductionLimit) {
    // Phases running forwards: the positions are worked out side by side
    // first, as BandLimitedWave::read does one at a time (a quotient that is
    // one off corrected by adding -1, 0 or +1 rather than by a branch), then
    // the cycle is read.
    std::array<std::int32_t, kRun> whole;
    std::array<float, kRun> fraction;
    const double scale = wave.scale(band);
    for (std::size_t i = 0; i < run; ++i) {
      const double theta = osc.multiplier * phases[i];
      double quotient = static_cast<double>(static_cast<std::int32_t>(theta * detail::kInverseTwoPi));
      const double estimate = theta - quotient * kTwoPiWide;
      quotient = quotient + (estimate < 0.0 ? -1.0 : (estimate >= kTwoPiWide ? 1.0 : 0.0));
      const double position = (theta - quotient * kTwoPiWide) * scale;
      whole[i] = static_cast<std::int32_t>(position);
      fraction[i] = static_cast<float>(position - static_cast<double>(whole[i]));
    }
    add_band_samples(wave.row(band), osc.weight, whole.data(), fraction.data(), sums, run);
    return;
  }
  for (std::size_t i = 0; i < run; ++i) {
    const double theta = osc.multiplier * phases[i];
    if (osc.kind == OscKind::Pulse) {
      // A pulse of width w is a saw less the same saw w of a cycle later,
      // moved to stay between -1 and +1.
      const float width = std::clamp(duty_sweep_ * controls.sweep[i] + osc.duty, 0.0f, 1.0f);
      const float later = wave.read(band, theta - kTwoPiWide * static_cast<double>(width));
      const float value = (2.0f * width - 1.0f) - (wave.read(band, theta) - later);
      sums[i] = sums[i] + osc.weight * value;
    } else {
      sums[i] = sums[i] + osc.weight * wave.read(band, theta);
    }
  }
}

MELODROME_HOT_PATH void Voice::add_oscillator(const Osc& osc, const RunControls& controls, float peak,
                                              const double* phases, bool phases_rise, float* sums,
                                              std::size_t run) const {
  if (osc.band) {
    add_band_limited(osc, controls, peak, phases, phases_rise, sums, run);
    return;
  }
  const double steps = static_cast<double>(steps_);
  const auto quantised = [&](double theta) {
    // The phase held on `steps` equal positions per cycle.
    return std::floor(theta / kTwoPiWide * steps) / steps * kTwoPiWide;
  };
  if (osc.kind == OscKind::Pulse) {
    for (std::size_t i = 0; i < run; ++i) {
      double theta = osc.multiplier * phases[i];
      if (steps_ > 0) theta = quantised(theta);
      const float width = std::clamp(duty_sweep_ * controls.sweep[i] + osc.duty, 0.0f, 1.0f);
      const double cycles = theta / kTwoPiWide;
      const double p = cycles - std::trunc(cycles);  // fraction of the cycle
      sums[i] = sums[i] + (p < static_cast<double>(width) ? osc.weight : -osc.weight);
    }
    return;
  }
  const std::span<const float> table(osc.table, osc.table_size);
  // Phases that never fall have their least at the start of the run and
  // their greatest at its end, and a multiplier of at least 0 keeps that
  // order (rounding never reverses it).
  if (steps_ == 0 && phases_rise && osc.multiplier >= 0.0 &&
      osc.multiplier * phases[run - 1] < detail::kFastReductionLimit) {
    add_forward_table_samples(table, osc.weight, osc.multiplier, phases, sums, run);
    return;
  }
  std::array<double, kRun> thetas;
  if (steps_ > 0) {
    for (std::size_t i = 0; i < run; ++i) thetas[i] = quantised(osc.multiplier * phases[i]);
  } else {
    for (std::size_t i = 0; i < run; ++i) thetas[i] = osc.multiplier * phases[i];
  }
  add_table_samples(table, osc.weight, thetas.data(), sums, run);
}

MELODROME_HOT_PATH void Voice::render_run(std::span<float> out) {
  // The frames of a run are worked out stage by stage rather than one after
  // another: most of a frame depends only on its position, and each
  // oscillator's reads depend only on the phases, so the frames of a stage
  // are independent and overlap in the processor, where one frame at a time
  // would wait on each long chain of dependent operations. Each frame's own
  // arithmetic, and its order, is unchanged.
  const std::size_t run = out.size();
  RunControls controls;
  fill_controls(controls, run);
  std::array<double, kRun> phases;
  std::array<float, kRun> sums;
  double phase = phase_;
  for (std::size_t i = 0; i < run; ++i) {
    phases[i] = phase;
    phase += static_cast<double>(controls.increment[i]);
    sums[i] = 0.0f;
  }
  phase_ = phase;
  // Whether the phases start below 0 or ever fall (a NaN counts as both).
  int falls = !(phases[0] >= 0.0);
  for (std::size_t i = 0; i < run; ++i) falls |= !(controls.increment[i] >= 0.0f);
  const float peak = studio_ ? step_peak(controls, run) : 0.0f;
  for (const Osc& osc : oscs_) {
    add_oscillator(osc, controls, peak, phases.data(), falls == 0, sums.data(), run);
  }

  if (noise_on_) {
    std::uint32_t state = noise_state_;
    for (std::size_t i = 0; i < run; ++i) {
      state = state * 1103515245u + 12345u;
      const float w = static_cast<float>(state >> 16) * (1.0f / 32768.0f) - 1.0f;
      sums[i] = noise_ * w + sums[i];
    }
    noise_state_ = state;
  } else {
    // Without noise w is 0; the mix is still noise * w + S, which an
    // infinite or NaN noise level turns into NaN.
    for (std::size_t i = 0; i < run; ++i) sums[i] = noise_ * 0.0f + sums[i];
  }
  if (distortion_ > 0.0f) {
    for (std::size_t i = 0; i < run; ++i) sums[i] = song::math::tanh(sums[i] * distortion_drive_);
  }
  std::array<float, kRun> levels;
  for (std::size_t i = 0; i < run; ++i) {
    levels[i] = controls.tremolo[i] * (controls.envelope[i] * sums[i]) * volume_ * controls.level[i] * 0.5f;
  }
  if (by_position_.filter_on) {
    float state = filter_state_;
    for (std::size_t i = 0; i < run; ++i) {
      state = one_pole_step(state, levels[i], controls.alpha[i]);
      out[i] = state;
    }
    filter_state_ = state;
  } else {
    std::copy_n(levels.begin(), run, out.begin());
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
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining));
  // Runs keep to the control steps (kRun frames from the voice's start), so
  // that what is worked out once a step is the same however the frames are asked for.
  for (std::size_t done = 0; done < count;) {
    const std::size_t run = std::min<std::size_t>(kRun - position_ % kRun, count - done);
    render_run(out.subspan(done, run));
    done += run;
  }
  return count;
}

}  // namespace melodrome::synth
