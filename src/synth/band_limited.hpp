#pragma once
/// Band-limited cycles of a wave for the studio profile: the wave's partials
/// worked out once from one finely sampled cycle, then a cycle for every half
/// octave of pitch holding only the partials that stay below half the sample
/// rate, read with cubic interpolation. Saws, squares, pulses, drawn waves and
/// stepped waves then play without folding their upper partials back down.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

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

  /// The band's cycle at theta radians (any value: it is reduced to one cycle).
  float read(std::size_t band, double theta) const;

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
