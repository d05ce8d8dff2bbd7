#pragma once
/// Engine audio runs at a fixed 44100 frames per second.

#include <cstdint>

#include "src/song/saturating.hpp"

namespace melodrome::song {

inline constexpr std::uint32_t kSampleRate = 44100;
/// The rate as the signal code multiplies and divides by it.
inline constexpr float kSampleRateFloat = static_cast<float>(kSampleRate);

/// Frames in `seconds` at 44100 Hz: the product in single precision,
/// truncated and saturated (0.004 s is 176 frames; negative or NaN gives 0).
constexpr std::uint64_t seconds_to_frames(float seconds) { return saturating_u64(seconds * kSampleRateFloat); }

}  // namespace melodrome::song
