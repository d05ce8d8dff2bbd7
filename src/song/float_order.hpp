#pragma once
/// The IEEE-754 total order of 32-bit floats, used wherever the language sorts
/// by a beat (notes, markers, subtitles): -0 before +0, NaNs with the sign bit
/// clear after every number, NaNs with it set before every number.

#include <bit>
#include <cstdint>

namespace melodrome::song {

/// A key whose unsigned order is the total order of the floats.
constexpr std::uint32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

constexpr bool total_order_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

}  // namespace melodrome::song
