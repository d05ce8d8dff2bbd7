#pragma once
/// One-pole low-pass and high-pass filters, fixed or following a song parameter.

#include <span>

namespace melodrome::player {

/// Low-pass at `cutoff_hz` (below 0 or NaN is 0, which gives silence).
void apply_lowpass(std::span<float> buffer, float cutoff_hz, float sample_rate);

/// High-pass at `cutoff_hz` (below 0 or NaN is 0, which passes the signal unchanged).
void apply_highpass(std::span<float> buffer, float cutoff_hz, float sample_rate);

/// The cutoff of a parameter-following filter: `max_cutoff_hz` at parameter
/// value 0, `min_cutoff_hz` at 1, on a straight line through both.
float parameter_cutoff(float max_cutoff_hz, float min_cutoff_hz, float value);

}  // namespace melodrome::player
