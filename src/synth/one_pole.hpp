#pragma once
/// The one-pole low-pass that the voice's filter, the low-pass and high-pass
/// effects and the equaliser's crossover all use: its coefficient and its step,
/// in single precision and in this order of operations.

#include <cmath>

#include "src/song/float_math.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::synth {

/// α = 1 − exp(−2π · cutoff / rate), for a cutoff of 0 or more.
inline float one_pole_alpha(float cutoff_hz, float rate) { return 1.0f - song::math::exp(-kTwoPi * cutoff_hz / rate); }

/// The state moved α of the way towards `x`.
inline float one_pole_step(float state, float x, float alpha) { return state + (x - state) * alpha; }

}  // namespace melodrome::synth
