#pragma once
/// The controls of a sound that depend on nothing but a frame's position in
/// its note: the pitch bend of the slide, vibrato and arpeggio, the attack,
/// decay and release levels, the filter coefficient while the filter
/// envelope runs and the tremolo gain. They are the same for every note of the sound, so a
/// layer can work them out once for all of its notes (FrameControls) instead
/// of once per note and frame; a voice that reads them gives the same bits as
/// one that works them out, since both use PositionControls.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "src/song/curve.hpp"
#include "src/song/profile.hpp"
#include "src/song/sound.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::synth {

/// The lesser of two envelope levels, as std::fmin gives it, written out so
/// that it runs inline, many frames at a time. It holds for the levels of the
/// envelope's stages and their products: shaped fractions of 0..1 that are
/// never NaN and never -0, where std::fmin has no NaN to ignore and no choice
/// between two different zeros (its choice there is not even fixed: the
/// compiler may swap its operands).
inline float lesser_level(float a, float b) { return a < b ? a : b; }

/// A float compared by its bits, so that inputs are equal exactly when they
/// give the same bits: -0 and +0 differ and a NaN equals itself. It reads as
/// its float, so arithmetic on it is that of the float.
struct ExactFloat {
  float value = 0.0f;
  constexpr operator float() const { return value; }
  friend bool operator==(ExactFloat a, ExactFloat b) {
    return std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value);
  }
};

/// A modulation table by identity: the same table, not one with equal values.
struct TableView {
  const float* data = nullptr;
  std::size_t size = 0;

  std::span<const float> span() const { return {data, size}; }
  bool empty() const { return size == 0; }
  friend bool operator==(const TableView&, const TableView&) = default;
};

/// The inputs of each column of controls, one value per column holding exactly
/// what the column reads. Two sounds share a column when its inputs compare
/// equal, whole; a column's values are worked out from its inputs alone, so a
/// field that changes a column cannot be left out of what is compared.
struct PitchInputs {
  ExactFloat slide_amount, slide_time;
  ExactFloat vibrato_rate, vibrato_depth;
  TableView vibrato_wave;  ///< empty: no vibrato table
  ExactFloat arpeggio_rate;
  std::vector<ExactFloat> arpeggio_offsets;

  friend bool operator==(const PitchInputs&, const PitchInputs&) = default;
};

/// An envelope stage: attack, decay or release.
struct StageInputs {
  std::uint64_t frames = 0;
  song::Curve curve;

  friend bool operator==(const StageInputs&, const StageInputs&) = default;
};

struct FilterInputs {
  ExactFloat cutoff, env_amount;
  std::uint64_t env_frames = 0;
  song::Curve curve;
  /// The studio profile's: the cutoff moves evenly in octaves, not in Hz.
  bool in_octaves = false;

  friend bool operator==(const FilterInputs&, const FilterInputs&) = default;
};

struct TremoloInputs {
  ExactFloat rate, depth;
  TableView wave;

  friend bool operator==(const TremoloInputs&, const TremoloInputs&) = default;
};

struct ColumnInputs {
  PitchInputs pitch;
  StageInputs attack, decay, release;
  FilterInputs filter;
  TremoloInputs tremolo;
};

/// The one place a sound's fields become column inputs.
ColumnInputs column_inputs(const song::Sound& sound, std::span<const float> vibrato_wave,
                           std::span<const float> tremolo_wave, song::Profile profile = song::Profile::Exact);

/// The position-only controls of one sound, evaluated frame by frame from its
/// column inputs.
struct PositionControls {
  PositionControls(const song::Sound& sound, std::span<const float> vibrato_wave, std::span<const float> tremolo_wave,
                   song::Profile profile = song::Profile::Exact);

  /// The factor 2^(s/12) of the slide, vibrato and arpeggio offset s at
  /// `secs` seconds into the note, or 1 where s is 0 (a frequency times 1
  /// is itself).
  float pitch_factor(float secs) const;
  /// Attack level at frame nf of the note, for frames before the attack's end.
  float attack_level(float nf) const;
  /// Decay level at x = (decay frames - note frames) + frame, for x > 0.
  float decay_level(float x) const;
  /// Release level `into_release` frames after the note's end, for frames
  /// before the release's end.
  float release_level(std::uint64_t into_release) const;
  /// Filter coefficient at frame nf, for frames before the filter
  /// envelope's end.
  float filter_alpha(float nf) const;
  /// Filter coefficient with the envelope's shaped fraction at z.
  float alpha_for(float z) const;
  /// Tremolo gain `secs` seconds into the note, for a tremolo that reads its table.
  float tremolo_gain(float secs) const;

  PitchInputs pitch;
  StageInputs attack, decay, release;
  FilterInputs filter;
  TremoloInputs tremolo;

  // Worked out from the inputs above.
  float attack_frames_f, decay_frames_f, release_frames_f, filter_env_frames_f;
  float tremolo_rate_2pi;  ///< rate * 2pi, the first product of the tremolo phase

  bool slide_on, vibrato_on, arpeggio_on;  ///< each can change the pitch
  bool tremolo_on;                         ///< the tremolo has depth
  bool tremolo_table_read;                 ///< ... and a table to read
  bool filter_on;

 private:
  explicit PositionControls(ColumnInputs inputs);
};

/// A sound's position-only controls worked out once for the first `frames`
/// frames of its notes (the release counted from each note's end), shared
/// read-only by the voices of the sound. Only the parts that move are kept.
class FrameControls {
 public:
  FrameControls(const song::Sound& sound, SharedTable vibrato_table, SharedTable tremolo_table, std::uint64_t frames,
                song::Profile profile = song::Profile::Exact);

  const PositionControls& controls() const { return controls_; }
  /// The modulation tables the controls read: a voice that reads the same
  /// ones (by identity) shares their columns.
  const SharedTable& vibrato_table() const { return vibrato_table_; }
  const SharedTable& tremolo_table() const { return tremolo_table_; }
  std::span<const float> pitch_factors() const { return pitch_factors_; }
  std::span<const float> attack_levels() const { return attack_levels_; }
  /// By whole x from 0 to the decay's length: at x and beyond the level is
  /// that of the decay's end.
  std::span<const float> decay_levels() const { return decay_levels_; }
  std::span<const float> release_levels() const { return release_levels_; }
  std::span<const float> filter_alphas() const { return filter_alphas_; }
  std::span<const float> tremolo_gains() const { return tremolo_gains_; }

  /// The most frames kept of any part (some 24 s, 4 MB), so that a few long
  /// notes do not hold much memory; voices work out later frames themselves.
  static constexpr std::uint64_t kMaxFrames = std::uint64_t{1} << 20;

 private:
  SharedTable vibrato_table_;  ///< kept alive for controls_
  SharedTable tremolo_table_;
  PositionControls controls_;
  std::vector<float> pitch_factors_;
  std::vector<float> attack_levels_;
  std::vector<float> decay_levels_;
  std::vector<float> release_levels_;
  std::vector<float> filter_alphas_;
  std::vector<float> tremolo_gains_;
};

}  // namespace melodrome::synth
