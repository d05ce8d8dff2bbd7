#pragma once
/// Band-limited cycles of a wave for the studio profile: the wave's partials
/// worked out once from one finely sampled cycle, then a cycle for every half
/// octave of pitch holding only the partials that stay below half the sample
/// rate, read with cubic interpolation. Saws, squares, pulses, drawn waves and
/// stepped waves then play without folding their upper partials back down.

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
  /// Entries of each band-limited cycle, and of the cycle it is built from.
  static constexpr std::size_t kSize = 4096;

  /// From one cycle of kSize entries, entry i at phase i / kSize.
  explicit BandLimitedWave(std::span<const float> cycle);

  /// The band (an index for `read`) whose partials all stay below half the
  /// sample rate at this pitch, in cycles per frame (its magnitude counts).
  std::size_t band_for(float cycles_per_frame) const;

  /// Whether band_for(cycles_per_frame) is `band`: a pitch that moves a
  /// little keeps its band, and this says so without a search.
  [[gnu::always_inline]] bool fits(std::size_t band, float cycles_per_frame) const {
    const float pitch = std::fabs(cycles_per_frame);
    const bool below = band + 1 == partials_.size() || static_cast<float>(partials_[band]) * pitch < 0.5f;
    return below && (band == 0 || !(static_cast<float>(partials_[band - 1]) * pitch < 0.5f));
  }

  /// The band's cycle at theta radians (any value: it is reduced to one cycle).
  [[gnu::always_inline]] float read(std::size_t band, double theta) const {
    double phase;
    if (theta >= 0.0 && theta < detail::kFastReductionLimit) {
      phase = detail::reduce_within_limit(theta);  // an oscillator running forwards
    } else {
      phase = fmod_two_pi(theta);
      if (phase < 0.0) phase += kTwoPiWide;
    }
    const double position = phase * (static_cast<double>(kSize) / kTwoPiWide);
    auto index = static_cast<std::size_t>(position);
    const float t = static_cast<float>(position - static_cast<double>(index));
    return read_at(band, index, t);
  }

  /// The read at a position within the cycle, its whole part (at most kSize)
  /// and its fraction.
  [[gnu::always_inline]] float read_at(std::size_t band, std::size_t index, float t) const {
    if (index >= kSize) index -= kSize;
    const float* p = rows_.data() + band * kRow + index;
    // Four-point, third-order Lagrange interpolation between p[1] and p[2].
    const float before = p[0], here = p[1], next = p[2], after = p[3];
    const float c1 = next - before * (1.0f / 3.0f) - here * 0.5f - after * (1.0f / 6.0f);
    const float c2 = (before + next) * 0.5f - here;
    const float c3 = (after - before) * (1.0f / 6.0f) + (here - next) * 0.5f;
    return ((c3 * t + c2) * t + c1) * t + here;
  }

  /// How many bands there are.
  std::size_t bands() const { return partials_.size(); }
  /// The highest partial band `band` keeps.
  std::uint32_t partials(std::size_t band) const { return partials_[band]; }

 private:
  /// Each band's cycle with one entry before it and two after it (the cycle
  /// wrapped), so that the four points of a read never need a wrap.
  static constexpr std::size_t kRow = kSize + 3;
  std::vector<float> rows_;
  std::vector<std::uint32_t> partials_;  ///< falling by half an octave a band
};

using SharedBandLimited = std::shared_ptr<const BandLimitedWave>;

/// `cycle` held on `steps` equal positions per cycle (unchanged for 0 steps):
/// the staircase a stepped sound plays.
std::vector<float> stepped(std::span<const float> cycle, std::uint32_t steps);

/// What the studio profile plays a sound's harmonics with: one band-limited
/// wave per harmonic (null where the harmonic is silent), and the saw that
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
