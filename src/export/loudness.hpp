#pragma once
/// The loudness of what an export writes, as a mastering engineer reads it:
/// integrated loudness and loudness range (EBU R128) and true peak (4 times
/// oversampled), of interleaved stereo at 44100 Hz. And the one static gain
/// that brings a mix to a target loudness without passing a true-peak ceiling.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "src/export/export_error.hpp"

namespace melodrome::exporter {

struct Loudness {
  double integrated_lufs = 0.0;  ///< -inf when everything is below the absolute gate (-70 LUFS)
  double range_lu = 0.0;
  double true_peak_dbtp = 0.0;  ///< -inf for digital silence
};

/// How the samples a meter is handed reach their file: as they are (a float
/// WAV file), or as the 16-bit values an MP3 encoder is given (`to_pcm16`),
/// which is what a decoder gives back, read as a decoder reads them (/32768).
enum class Samples { Float, Pcm16 };

/// Measures a stereo signal handed to it in pieces, in order.
class LoudnessMeter {
 public:
  /// `Meter` when the meter cannot be set up (memory is short).
  static std::expected<LoudnessMeter, ExportError> create(Samples samples = Samples::Float);
  LoudnessMeter(LoudnessMeter&&) noexcept;
  LoudnessMeter& operator=(LoudnessMeter&&) noexcept;
  ~LoudnessMeter();

  /// The next interleaved stereo samples (an odd last value is ignored).
  /// `Meter` when memory is short.
  std::expected<void, ExportError> add(std::span<const float> samples);

  /// The figures of everything added so far. `Meter` when memory is short.
  std::expected<Loudness, ExportError> loudness() const;

 private:
  struct State;
  explicit LoudnessMeter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// The true-peak ceiling a normalized mix keeps below, in dBTP.
constexpr double kNormalizeCeilingDbtp = -1.0;

/// The one gain that normalizes a mix, and whether the ceiling chose it.
struct Normalization {
  double gain_db = 0.0;
  bool held_by_ceiling = false;  ///< the target loudness would have passed the ceiling
  /// The linear factor every sample is multiplied by.
  float factor() const;
};

/// The smaller of the gain that brings `measured` to `target_lufs` and the
/// one that brings its true peak to `kNormalizeCeilingDbtp`. `TooQuiet` when
/// the mix has no integrated loudness (silent, or below the absolute gate).
std::expected<Normalization, ExportError> normalizing_gain(const Loudness& measured, double target_lufs);

/// "Loudness {file}: {:.1f} LUFS, range {:.1f} LU, true peak {:.1f} dBTP"
/// ("-inf" for a silent file's loudness and peak).
std::string loudness_line(std::string_view file, const Loudness& loudness);

/// ", gain {:+.1f} dB to {:.1f} LUFS", then " (true peak held at -1 dBTP)"
/// when the ceiling chose the gain: what the result line of a normalized
/// export adds, with `reached` the loudness measured of what was written.
std::string normalized_clause(const Normalization& normalization, const Loudness& reached);

}  // namespace melodrome::exporter
