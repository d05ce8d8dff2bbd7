#pragma once
/// Engine audio runs at a fixed 44100 frames per second; these turn seconds
/// and frame positions held as floats into whole frame counts.

#include <cstdint>
#include <limits>

namespace melodrome::song {

inline constexpr std::uint32_t kSampleRate = 44100;

/// Truncates a frame position towards zero. Negative or NaN gives 0; a value
/// beyond the unsigned 64-bit range gives its maximum (converting such values
/// directly would be undefined behaviour).
constexpr std::uint64_t saturating_frames(float frames) {
  if (!(frames > 0.0f)) return 0;
  if (frames >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

/// As above, for positions held in 64-bit floats.
constexpr std::uint64_t saturating_frames(double frames) {
  if (!(frames > 0.0)) return 0;
  if (frames >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

/// Frames in `seconds` at 44100 Hz: the product in single precision,
/// truncated and saturated as above (0.004 s is 176 frames).
constexpr std::uint64_t seconds_to_frames(float seconds) {
  return saturating_frames(seconds * static_cast<float>(kSampleRate));
}

}  // namespace melodrome::song
