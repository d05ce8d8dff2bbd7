#pragma once
/// Two-band equaliser: a gain below and a gain above one crossover.

#include <span>

#include "src/song/effect.hpp"

namespace melodrome::player {

/// Gains in dB; the crossover is halfway between the low and high frequencies.
/// Gains that are both 1 to within 1.1920929e-7 leave the buffer untouched.
void apply_eq(std::span<float> buffer, const song::Eq& eq, float sample_rate);

/// The crossover frequency: the mean of the two frequencies, summed in double
/// precision so that large ones cannot overflow to infinity.
float eq_crossover_hz(const song::Eq& eq);

}  // namespace melodrome::player
