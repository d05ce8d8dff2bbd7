#pragma once
/// The interpolated read of a wave table at a phase in radians, shared by
/// every oscillator and low-frequency oscillator, and the exact reduction of
/// a phase to one cycle that it starts with.
///
/// Phases are 64-bit: an oscillator's phase grows for the whole note and is
/// never wrapped, and a 32-bit phase loses so much precision as it grows that
/// a sustained note drifts sharp (a middle C is some 80 cents sharp after
/// 20 s). The cycle length is the 32-bit 2pi widened, so that quantisation
/// steps and table positions fall where the 32-bit constant puts them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "synth/waveforms.hpp"

namespace melodrome::synth {

/// kTwoPi widened to 64 bits (not the 64-bit value of 2pi).
inline constexpr double kTwoPiWide = static_cast<double>(kTwoPi);

namespace detail {
/// std::fmod(theta, kTwoPiWide), out of line for the rare phases the fast
/// path does not take.
double fmod_two_pi_slow(double theta);

/// Below this magnitude the quotient of the fast path stays under 2^29, so
/// that quotient * kTwoPiWide (24 significant bits) is exact in a double.
inline constexpr double kFastReductionLimit = 2147483648.0;  // 2^31
inline constexpr double kInverseTwoPi = 1.0 / kTwoPiWide;
}  // namespace detail

/// std::fmod(theta, kTwoPiWide), bit for bit, without the library call.
/// The remainder is exactly representable, so theta - q * 2pi with the right
/// integer quotient q gives it exactly: the product is exact for q < 2^29,
/// the difference is exact because its result is representable, and an
/// estimated quotient that is one off is detected by the remainder leaving
/// [0, 2pi) and corrected.
inline double fmod_two_pi(double theta) {
  const double magnitude = std::fabs(theta);
  if (!(magnitude < detail::kFastReductionLimit)) return detail::fmod_two_pi_slow(theta);
  double quotient =
      static_cast<double>(static_cast<std::int64_t>(magnitude * detail::kInverseTwoPi));
  double rest = magnitude - quotient * kTwoPiWide;
  if (rest < 0.0) {
    quotient -= 1.0;
    rest = magnitude - quotient * kTwoPiWide;
  } else if (rest >= kTwoPiWide) {
    quotient += 1.0;
    rest = magnitude - quotient * kTwoPiWide;
  }
  return std::copysign(rest, theta);  // fmod keeps the sign of theta, -0 included
}

/// std::fmod(x, kTwoPi) in single precision, bit for bit: the single-precision
/// remainder is exact, so the widened reduction gives it unchanged.
inline float fmod_two_pi(float x) {
  return static_cast<float>(fmod_two_pi(static_cast<double>(x)));
}

/// Linear-interpolated read of `table` at `theta` radians; an empty table
/// reads 0. The phase is reduced to [0, 2pi) in 64 bits and then read in
/// single precision; a phase just below 2pi interpolates between the last
/// entry and the first.
inline float table_sample(std::span<const float> table, double theta) {
  const std::size_t length = table.size();
  if (length == 0) return 0.0f;
  double reduced = fmod_two_pi(theta);
  if (reduced < 0.0) reduced += kTwoPiWide;
  const float phi = static_cast<float>(reduced);
  const float pos = static_cast<float>(length) * (phi / kTwoPi);
  std::size_t i = 0;
  if (pos > 0.0f) {  // NaN and negatives read entry 0
    i = pos < static_cast<float>(length) ? static_cast<std::size_t>(pos) : length - 1;
    if (i > length - 1) i = length - 1;
  }
  const std::size_t j = i + 1 == length ? 0 : i + 1;
  const float frac = pos - static_cast<float>(i);
  return std::fma(table[j] - table[i], frac, table[i]);
}

}  // namespace melodrome::synth
