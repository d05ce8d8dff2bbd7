#pragma once
/// Float-to-integer conversions that cannot overflow: converting a NaN or an
/// out-of-range float to an integer is undefined behaviour in C++, and the
/// language lets writers put any number anywhere.

#include <cstdint>
#include <limits>

namespace melodrome::song {

/// `value` truncated towards zero as an unsigned 64-bit integer; negative or
/// NaN gives 0, 2^64 or more (and +infinity) gives the maximum.
constexpr std::uint64_t saturating_u64(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

/// As above, for values held in 64-bit floats.
constexpr std::uint64_t saturating_u64(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

/// `value` truncated towards zero as a signed 64-bit integer; NaN gives 0,
/// values beyond either end (and the infinities) give that end.
constexpr std::int64_t saturating_i64(float value) {
  if (value != value) return 0;
  if (value >= 9223372036854775808.0f) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace melodrome::song
