/*
 * Library fmod by the widened 2pi, for phases the inline reduction leaves.
 */
#include "synth/wave_table.hpp"

namespace melodrome::synth::detail {

double fmod_two_pi_slow(double theta) { return std::fmod(theta, kTwoPiWide); }

}  // namespace melodrome::synth::detail
