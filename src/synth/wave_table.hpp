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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/synth/waveforms.hpp"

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

/// fmod(magnitude, kTwoPiWide) for 0 <= magnitude < kFastReductionLimit.
inline double reduce_within_limit(double magnitude) {
  double quotient =
      static_cast<double>(static_cast<std::int64_t>(magnitude * kInverseTwoPi));
  double rest = magnitude - quotient * kTwoPiWide;
  if (rest < 0.0) {
    quotient -= 1.0;
    rest = magnitude - quotient * kTwoPiWide;
  } else if (rest >= kTwoPiWide) {
    quotient += 1.0;
    rest = magnitude - quotient * kTwoPiWide;
  }
  return rest;
}

/// The cycle read of a non-empty table at phi radians, 0 <= phi <= 2pi
/// (phi = 2pi reads entry 0). Signed conversions are cheaper than unsigned
/// ones on common processors and give the same values: a table in memory
/// has far fewer than 2^62 entries.
inline float read_in_cycle(std::span<const float> table, float phi) {
  const auto last = static_cast<std::int64_t>(table.size()) - 1;
  const float pos = static_cast<float>(last + 1) * (phi / kTwoPi);
  const std::int64_t i = std::min(static_cast<std::int64_t>(pos), last);
  const std::int64_t j = i == last ? 0 : i + 1;  // the table wraps
  const float frac = pos - static_cast<float>(i);
  const float a = table[static_cast<std::size_t>(i)];
  const float b = table[static_cast<std::size_t>(j)];
  return std::fma(b - a, frac, a);
}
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
  return std::copysign(detail::reduce_within_limit(magnitude), theta);  // fmod keeps the sign, -0 too
}

/// std::fmod(x, kTwoPi) in single precision, bit for bit: the single-precision
/// remainder is exact, so the widened reduction gives it unchanged.
inline float fmod_two_pi(float x) {
  return static_cast<float>(fmod_two_pi(static_cast<double>(x)));
}

/// The read of one cycle: `table` at phi radians, phi within [0, 2pi]
/// (phi = 2pi reads entry 0). Single precision throughout; the interpolation
/// is one fused multiply-add. A position below the table (a negative or NaN
/// phi) reads entry 0, one past it the last entry.
inline float table_read_cycle(std::span<const float> table, float phi) {
  if (table.empty()) return 0.0f;
  if (phi >= 0.0f && phi <= kTwoPi) return detail::read_in_cycle(table, phi);
  const auto last = static_cast<std::int64_t>(table.size()) - 1;
  const float size = static_cast<float>(last + 1);
  const float pos = size * (phi / kTwoPi);
  std::int64_t i = 0;
  if (pos > 0.0f) i = pos < size ? std::min(static_cast<std::int64_t>(pos), last) : last;
  const std::int64_t j = i == last ? 0 : i + 1;
  const float frac = pos - static_cast<float>(i);
  const float a = table[static_cast<std::size_t>(i)];
  const float b = table[static_cast<std::size_t>(j)];
  return std::fma(b - a, frac, a);
}

/// Linear-interpolated read of `table` at `theta` radians; an empty table
/// reads 0. The phase is reduced to [0, 2pi) in 64 bits and then read in
/// single precision; a phase just below 2pi interpolates between the last
/// entry and the first.
inline float table_sample(std::span<const float> table, double theta) {
  if (table.empty()) return 0.0f;
  if (theta >= 0.0 && theta < detail::kFastReductionLimit) {
    // The common case, an oscillator running forwards: the remainder is
    // already non-negative and the cycle position within the table.
    return detail::read_in_cycle(table, static_cast<float>(detail::reduce_within_limit(theta)));
  }
  double reduced = fmod_two_pi(theta);
  if (reduced < 0.0) reduced += kTwoPiWide;
  return table_read_cycle(table, static_cast<float>(reduced));
}

/// For each k below `count`: sums[k] = sums[k] + weight * table_sample(table,
/// thetas[k]), bit for bit. Phases of oscillators running forwards are read
/// many at a time; any other phase goes through table_sample itself.
void add_table_samples(std::span<const float> table, float weight, const double* thetas,
                       float* sums, std::size_t count);

/// For each k below `count`: sums[k] = sums[k] + weight * table_sample(table,
/// multiplier * phases[k]), bit for bit, for phases the caller knows to run
/// forwards: every product at least 0 and below 2^31
/// (detail::kFastReductionLimit). It skips add_table_samples' test of each.
void add_forward_table_samples(std::span<const float> table, float weight, double multiplier,
                               const double* phases, float* sums, std::size_t count);

/// table_sample(table, x) for an x that is already fmod(..., 2pi) in single
/// precision, as modulation phases are: a non-negative one needs no second
/// reduction.
inline float table_sample_reduced(std::span<const float> table, float x) {
  if (x < 0.0f) return table_sample(table, static_cast<double>(x));
  return table_read_cycle(table, x);
}

}  // namespace melodrome::synth
