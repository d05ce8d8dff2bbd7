#include "src/synth/wave_table.hpp"

#include <array>
#include <limits>

#include "src/synth/hot_path.hpp"

namespace melodrome::synth {

namespace detail {

double fmod_two_pi_slow(double theta) { return std::fmod(theta, kTwoPiWide); }

}  // namespace detail

namespace {

constexpr std::size_t kChunk = 64;

/// Whether every phase takes table_sample's forward path, where the quotient
/// and the table position fit 32-bit integers.
MELODROME_HOT_PATH bool forward_phases(const double* thetas, std::size_t count) {
  int outside = 0;
  for (std::size_t k = 0; k < count; ++k) {
    // Without a branch, so that the phases are tested side by side.
    outside |= !(thetas[k] >= 0.0) | !(thetas[k] < detail::kFastReductionLimit);
  }
  return outside == 0;
}

/// table_sample's forward path for up to kChunk phases multiplier * phases[k],
/// split in two loops: the first works out positions with no memory access
/// the processor must wait for, the second reads the table. The operations
/// and their order are those of reduce_within_limit and read_in_cycle; the
/// quotient (below 2^29) and the position (at most the table size) fit 32-bit
/// integers, which convert like the 64-bit ones there, and a quotient
/// corrected by adding -1, 0 or +1 is exactly the one corrected by a branch.
MELODROME_HOT_PATH void add_forward_samples(const float* __restrict table, std::int32_t size,
                                            float weight, double multiplier,
                                            const double* __restrict phases,
                                            float* __restrict sums, std::size_t count) {
  std::array<std::int32_t, kChunk> lower;
  std::array<std::int32_t, kChunk> upper;
  std::array<float, kChunk> fraction;
  const std::int32_t last = size - 1;
  const float size_f = static_cast<float>(size);
  for (std::size_t k = 0; k < count; ++k) {
    const double theta = multiplier * phases[k];
    double quotient = static_cast<double>(static_cast<std::int32_t>(theta * detail::kInverseTwoPi));
    const double estimate = theta - quotient * kTwoPiWide;
    quotient = quotient + (estimate < 0.0 ? -1.0 : (estimate >= kTwoPiWide ? 1.0 : 0.0));
    const float phi = static_cast<float>(theta - quotient * kTwoPiWide);
    const float pos = size_f * (phi / kTwoPi);
    const std::int32_t truncated = static_cast<std::int32_t>(pos);
    const std::int32_t i = truncated < last ? truncated : last;
    lower[k] = i;
    upper[k] = i == last ? 0 : i + 1;  // the table wraps
    fraction[k] = pos - static_cast<float>(i);
  }
  for (std::size_t k = 0; k < count; ++k) {
    const float a = table[lower[k]];
    const float b = table[upper[k]];
    sums[k] = sums[k] + weight * std::fma(b - a, fraction[k], a);
  }
}

/// Whether the forward path can index `table` with 32-bit integers.
bool fits_forward_path(std::span<const float> table) {
  return !table.empty() && table.size() <= std::numeric_limits<std::int32_t>::max() / 2;
}

}  // namespace

void add_table_samples(std::span<const float> table, float weight, const double* thetas,
                       float* sums, std::size_t count) {
  const bool fits = fits_forward_path(table);
  for (std::size_t done = 0; done < count; done += kChunk) {
    const std::size_t chunk = std::min(kChunk, count - done);
    if (fits && forward_phases(thetas + done, chunk)) {
      // 1 * theta is theta.
      add_forward_samples(table.data(), static_cast<std::int32_t>(table.size()), weight, 1.0,
                          thetas + done, sums + done, chunk);
      continue;
    }
    for (std::size_t k = done; k < done + chunk; ++k) {
      sums[k] = sums[k] + weight * table_sample(table, thetas[k]);
    }
  }
}

void add_forward_table_samples(std::span<const float> table, float weight, double multiplier,
                               const double* phases, float* sums, std::size_t count) {
  if (!fits_forward_path(table)) {
    for (std::size_t k = 0; k < count; ++k) {
      sums[k] = sums[k] + weight * table_sample(table, multiplier * phases[k]);
    }
    return;
  }
  for (std::size_t done = 0; done < count; done += kChunk) {
    add_forward_samples(table.data(), static_cast<std::int32_t>(table.size()), weight, multiplier,
                        phases + done, sums + done, std::min(kChunk, count - done));
  }
}

}  // namespace melodrome::synth
