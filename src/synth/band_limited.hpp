#pragma once
/// Band-limited cycles of a wave for the studio profile: the wave's partials
/// worked out once from one finely sampled cycle, then a cycle for every half
/// octave of pitch holding only the partials that stay below half the sample
/// rate, read with cubic interpolation. Saws, squares, pulses, drawn waves and
/// stepped waves then play without folding their upper partials back down.
/// A band keeps only as many entries as its partials need (sixteen or more a
/// cycle of its highest), so that the bands of high notes stay small and
/// near at hand.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "src/synth/wave_table.hpp"

namespace melodrome::synth {

class BandLimitedWave {
 public:
  /// Entries of the cycle the bands are built from, and the most a band keeps.
  static constexpr std::size_t kSize = 4096;

  /// From one cycle of kSize entries, entry i at phase i / kSize.
  explicit BandLimitedWave(std::span<const float> cycle);

  /// The band (an index for `read`) whose partials all stay below half the
  /// sample rate at this pitch, in cycles per frame (its magnitude counts).
  std::size_t band_for(float cycles_per_frame) const;

  /// The band's cycle at theta radians (any value: it is reduced to one cycle).
  [[gnu::always_inline]] float read(std::size_t band, double theta) const {
    double phase;
    if (theta >= 0.0 && theta < detail::kFastReductionLimit) {
      phase = detail::reduce_within_limit(theta);  // an oscillator running forwards
    } else {
      phase = fmod_two_pi(theta);
      if (phase < 0.0) phase += kTwoPiWide;
    }
    const double position = phase * scale(band);
    auto index = static_cast<std::size_t>(position);
    const float t = static_cast<float>(position - static_cast<double>(index));
    return interpolate(row(band)[index], t);
  }

  /// The four-point, third-order Lagrange interpolation between two entries
  /// of a cycle, as the coefficients of a polynomial in the fraction t.
  struct Segment {
    float c0, c1, c2, c3;
  };

  /// Entries of the band's cycle.
  std::size_t size(std::size_t band) const { return sizes_[band]; }
  /// What turns a phase in radians (0 to 2pi) into a position in the band's cycle.
  double scale(std::size_t band) const { return static_cast<double>(sizes_[band]) / kTwoPiWide; }

  /// The band's segments: segment i runs from entry i to entry i + 1, for i
  /// from 0 to size(band) itself (the cycle wrapped), so that a read never
  /// needs a wrap.
  const Segment* row(std::size_t band) const { return segments_.data() + offsets_[band]; }

  /// The segment's value a fraction t of the way along it.
  [[gnu::always_inline]] static float interpolate(const Segment& s, float t) {
    return ((s.c3 * t + s.c2) * t + s.c1) * t + s.c0;
  }

  /// How many bands there are.
  std::size_t bands() const { return partials_.size(); }
  /// The highest partial band `band` keeps.
  std::uint32_t partials(std::size_t band) const { return partials_[band]; }

 private:
  std::vector<Segment> segments_;        ///< the bands' rows one after another
  std::vector<std::size_t> offsets_;     ///< where each band's row starts
  std::vector<std::uint32_t> sizes_;     ///< entries of each band's cycle
  std::vector<float> limits_;            ///< each band's partials as a float, for band_for
  std::vector<std::uint32_t> partials_;  ///< falling by half an octave a band
};

using SharedBandLimited = std::shared_ptr<const BandLimitedWave>;

/// `cycle` held on `steps` equal positions per cycle (unchanged for 0 steps):
/// the staircase a stepped sound plays.
std::vector<float> stepped(std::span<const float> cycle, std::uint32_t steps);

/// What the studio profile plays a sound's harmonics with: one band-limited
/// wave per harmonic (null where the exact renderer's table serves: a sine,
/// or a silent harmonic), and the saw that
/// pulses with a sweeping width are made of.
struct StudioWaves {
  std::vector<SharedBandLimited> harmonics;
  SharedBandLimited saw;
};
using SharedStudioWaves = std::shared_ptr<const StudioWaves>;

}  // namespace melodrome::synth

namespace melodrome::synth {

/// The band-limited wave of a standard waveform name, built once per process
/// and shared; null for any other name.
SharedBandLimited band_limited_standard(std::string_view name);

}  // namespace melodrome::synth
