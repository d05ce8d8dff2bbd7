#pragma once
/// The studio profile's sample playback: a windowed-sinc interpolator whose
/// cutoff follows the note's speed, so that a sample pitched up leaves out
/// what would fold back below the engine's Nyquist frequency, and one pitched
/// down brings no images of its own. Built from the correctly rounded float
/// functions and read with float +, -, * and / in a fixed order, so a note
/// gives the same bits on every system and at any block length.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "src/song/curve.hpp"

namespace melodrome::render {

/// The interpolation table for one playback speed: for each of kPhases + 1
/// positions between two sample frames, `taps()` weights of the frames
/// around it.
class SampleFilter {
 public:
  /// Positions between two frames the table holds; a frame is read with the
  /// nearest (at most 1/2048 of a frame away: the error stays near -70 dB
  /// below the highest partials the filter passes).
  static constexpr std::size_t kPhases = 1024;

  /// The filter for playback at `speed` (1 = as recorded; more than 0): its
  /// cutoff lies below the sample's Nyquist frequency divided by the speed
  /// when the speed is above 1, below the sample's own otherwise.
  explicit SampleFilter(float speed);

  std::size_t taps() const { return taps_; }
  /// The weights for phase `p` (0 .. kPhases), of frames j - taps/2 + 1 ..
  /// j + taps/2 for a position j + p / kPhases.
  const float* row(std::size_t p) const { return weights_.data() + p * taps_; }

 private:
  std::size_t taps_ = 0;
  std::vector<float> weights_;
};

/// The `n` frames of a sample played at `speed` from its start, each read
/// through the speed's filter from the frames around its position, silence
/// lying before the first frame and after the last: what a note plays
/// before its volume. Every note of one sample at one speed plays these.
std::vector<float> resample_band_limited(std::span<const float> sample, float speed, std::uint64_t n);

/// Frames `first` .. `first + out.size()` of `frames`, a note of `n` frames,
/// times the envelope at i / n and `volume`, as `resample_with_volume`
/// applies them.
void play_with_volume(std::span<const float> frames, std::uint64_t n, std::span<const song::WavePoint> envelope,
                      float volume, std::uint64_t first, std::span<float> out);

}  // namespace melodrome::render
