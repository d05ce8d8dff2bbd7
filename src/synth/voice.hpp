#pragma once
/// The synthesiser voice: one sounding note of a sound, yielding its mono
/// signal at 44100 frames per second, release tail included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "src/synth/hot_path.hpp"
#include "src/song/curve.hpp"
#include "src/song/sound.hpp"
#include "src/synth/band_limited.hpp"
#include "src/synth/frame_controls.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::synth {

/// The tables of a sound's harmonics, one per harmonic in harmonic order,
/// built once per sound and shared read-only by all of its voices. A null
/// handle, a missing entry or an empty table silences that harmonic.
using HarmonicTables = std::shared_ptr<const std::vector<WaveTable>>;

class Voice {
 public:
  /// Frames worked out together by render().
  static constexpr std::size_t kRun = 64;

  /// `frequency_envelope` (Hz) and `volume_envelope` (gain) run over the
  /// note's course, x = 0 at its start and 1 at its end. `note_frames` is the
  /// length without the release tail. The stage lengths are the sound's
  /// durations in frames, saturating. `shared`, when given, holds controls
  /// worked out once for the sound's voices; the voice reads the parts that
  /// match its sound and tables and works out the rest itself. `studio`,
  /// when given, plays the harmonics from band-limited waves instead of
  /// `tables` and moves pitch glides and filter envelopes evenly in octaves
  /// (the studio profile).
  Voice(const song::Sound& sound, std::vector<song::WavePoint> frequency_envelope,
        std::vector<song::WavePoint> volume_envelope, std::uint64_t note_frames, HarmonicTables tables,
        SharedTable vibrato_table, SharedTable tremolo_table, std::shared_ptr<const FrameControls> shared = nullptr,
        SharedStudioWaves studio = nullptr);

  /// The next frame's sample, or nothing once the voice has ended.
  std::optional<float> next();

  /// Writes the next frames into `out`, as many as fit and remain, and
  /// returns how many it wrote: the same values as repeated next().
  std::size_t render(std::span<float> out);

  /// Frames the voice yields in all: the note and its release.
  std::uint64_t total_frames() const { return total_frames_; }
  /// Index of the next frame to produce.
  std::uint64_t position() const { return position_; }
  bool ended() const { return position_ >= total_frames_; }

 private:
  enum class OscKind : std::uint8_t { Table, Pulse };

  /// One sounding harmonic, flattened for the frame loop (silent ones are left out).
  struct Osc {
    double multiplier = 1.0;
    const float* table = nullptr;
    std::size_t table_size = 0;
    float weight = 0.0f;
    float duty = 0.0f;
    OscKind kind = OscKind::Table;
    /// The studio profile's wave (a pulse's saw), else null.
    const BandLimitedWave* band = nullptr;
  };

  /// What shapes the frames of one run, a function of each frame's position
  /// only: one column per control, frame i of the run at index i.
  struct RunControls {
    std::array<float, kRun> envelope;   ///< attack, decay, release and sustain
    std::array<float, kRun> tremolo;    ///< tremolo gain
    std::array<float, kRun> sweep;      ///< how far the pulse widths have swept, 0..1
    std::array<float, kRun> level;      ///< the volume envelope
    std::array<float, kRun> alpha;      ///< filter coefficient
    std::array<float, kRun> increment;  ///< phase advance after the frame
  };

  /// Works out the controls of the `run` frames from position_ on.
  void fill_controls(RunControls& c, std::size_t run) const;
  /// Works out the phase advances of the `run` frames from `first` on.
  MELODROME_HOT_PATH_DECLARATION void fill_increments(std::array<float, kRun>& increment, std::uint64_t first,
                                                      std::size_t run) const;
  /// The largest phase advance (in magnitude) of the control step the run
  /// from position_ lies in.
  float step_peak(const RunControls& controls, std::size_t run) const;
  /// Adds one oscillator's values for `run` frames at `phases` to `sums`;
  /// `phases_rise` when they start at 0 or above and never fall; `peak` is
  /// the step's step_peak.
  void add_oscillator(const Osc& osc, const RunControls& controls, float peak, const double* phases, bool phases_rise,
                      float* sums, std::size_t run) const;
  /// The same for an oscillator with a band-limited wave.
  void add_band_limited(const Osc& osc, const RunControls& controls, float peak, const double* phases, bool phases_rise,
                        float* sums, std::size_t run) const;
  /// Writes the next out.size() frames (at most kRun, at most what remains,
  /// within one control step) and advances the voice past them.
  void render_run(std::span<float> out);
  /// Works out the envelope of the `run` frames from position_ on.
  void fill_envelope(std::array<float, kRun>& envelope, std::size_t run) const;
  /// Phase advance after frame n, at note time t and secs seconds.
  float phase_increment(std::uint64_t n, float t, float secs) const;

  // What the voice reads: the sound's parameters it needs, the envelopes and
  // the shared tables (kept alive by the handles).
  std::vector<song::WavePoint> frequency_envelope_;
  std::vector<song::WavePoint> volume_envelope_;
  HarmonicTables tables_;
  SharedStudioWaves studio_;
  SharedTable vibrato_table_;
  SharedTable tremolo_table_;
  PositionControls by_position_;  ///< reads the two tables above
  std::vector<Osc> oscs_;
  float sustain_, noise_, distortion_, volume_;
  float duty_sweep_;
  std::uint32_t steps_;

  std::uint64_t note_frames_;
  std::uint64_t total_frames_;

  // The shared controls that match this voice's sound (kept alive by the
  // handle); an empty part, or a frame past its end, is worked out here.
  std::shared_ptr<const FrameControls> shared_;
  std::span<const float> pitch_factors_, attack_levels_, decay_levels_, release_levels_, filter_alphas_, tremolo_gains_;

  // Values that cannot change from frame to frame, worked out once. Each is
  // what the per-frame arithmetic would give, bit for bit.
  float note_frames_f_;
  float decay_offset_;  ///< decay frames - note frames, in floats
  /// The decay's x is exact in floats at every frame, so its level can be
  /// read by whole x.
  bool decay_by_whole_x_;
  std::uint64_t decay_start_;  ///< first frame at which the decay acts
  bool constant_volume_;       ///< the volume envelope has at most one point
  float volume_envelope_value_;
  bool constant_frequency_;  ///< likewise the frequency envelope
  float frequency_envelope_value_;
  float constant_tremolo_gain_;
  float distortion_drive_;  ///< 1 + distortion
  bool noise_on_;
  bool sweep_on_;        ///< pulse harmonics follow the duty sweep
  float settled_alpha_;  ///< filter coefficient once its envelope has ended
  bool pitch_bends_;     ///< a slide, vibrato or arpeggio can move the pitch
  bool pitch_moves_;     ///< the phase increment may change between frames
  float constant_increment_;

  // What changes while the note plays.
  std::uint64_t position_ = 0;
  /// Oscillator phase in radians, never wrapped. It is 64-bit because a 32-bit
  /// phase loses precision as it grows and sends sustained notes out of tune
  /// (a middle C plays some 80 cents sharp after 20 s); each frame's increment
  /// is still worked out in 32 bits and then added here.
  double phase_ = 0.0;
  std::uint32_t noise_state_ = 0x12345678;
  float filter_state_ = 0.0f;
};

}  // namespace melodrome::synth
