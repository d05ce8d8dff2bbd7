#include "src/song/exact_fma.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace melodrome::song {

// The product of two floats is exact in a double (24 + 24 bits of 53). Their
// sum is rounded to odd (rounded toward zero, and made odd when inexact):
// with 53 bits, more than the float's 24 + 2, rounding that once more to a
// float gives the correctly rounded sum.
float exact_fma(float x, float y, float z) {
  const double product = static_cast<double>(x) * static_cast<double>(y);
  const double addend = z;
  const double sum = product + addend;
  if (!std::isfinite(sum) || sum == 0.0) return static_cast<float>(sum);
  // The sum's rounding error, exact (neither term can overflow here).
  const double addend_part = sum - product;
  const double product_part = sum - addend_part;
  const double error = (product - product_part) + (addend - addend_part);
  auto bits = std::bit_cast<std::uint64_t>(sum);
  if (error != 0.0 && (bits & 1) == 0) {
    // The exact sum lies between `sum` and its neighbour on the error's side,
    // and that neighbour is the odd one.
    bits = ((error > 0.0) == (sum > 0.0)) ? bits + 1 : bits - 1;
  }
  return static_cast<float>(std::bit_cast<double>(bits));
}

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;

// A finite nonzero double as m * 2^exponent with m in [2^52, 2^53).
struct Unpacked {
  std::uint64_t mantissa;
  int exponent;
};

Unpacked unpack(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & (kHiddenBit - 1);
  if (field != 0) return {mantissa | kHiddenBit, field - 1075};
  // Subnormal: shifted up until the hidden bit's place is filled.
  const int shift = std::countl_zero(mantissa) - 11;
  return {mantissa << shift, -1074 - shift};
}

// `value` >> `shift`, with a 1 in the lowest bit when any bit shifted out was
// set (rounding to odd at the lowest bit).
u128 shift_right_sticky(u128 value, int shift) {
  if (shift == 0) return value;
  if (shift >= 128) return value != 0 ? 1 : 0;
  const u128 lost = value & ((u128{1} << shift) - 1);
  return (value >> shift) | (lost != 0 ? 1 : 0);
}

// magnitude * 2^exponent rounded to the nearest double (ties to even), with
// the given sign bit; magnitude is not zero.
double round_to_double(u128 magnitude, int exponent, std::uint64_t sign) {
  const auto high = static_cast<std::uint64_t>(magnitude >> 64);
  const int width = high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(magnitude));
  // Bits dropped: down to 53 significant bits, or fewer below the normal range
  // (the lowest bit of a subnormal is 2^-1074).
  int drop = width - 53;
  if (exponent + drop < -1074) drop = -1074 - exponent;
  std::uint64_t kept;
  if (drop <= 0) {
    kept = static_cast<std::uint64_t>(magnitude << -drop);
  } else if (drop >= 128) {
    kept = 0;  // below half the smallest subnormal
  } else {
    kept = static_cast<std::uint64_t>(magnitude >> drop);
    const u128 rest = magnitude & ((u128{1} << drop) - 1);
    const u128 half = u128{1} << (drop - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  }
  int scale = exponent + drop;  // value = kept * 2^scale
  if (kept == kHiddenBit << 1) {  // rounding carried into a new bit
    kept >>= 1;
    ++scale;
  }
  if (kept < kHiddenBit) return std::bit_cast<double>(sign | kept);  // subnormal or zero
  const int field = scale + 1075;
  if (field >= 0x7ff) return std::bit_cast<double>(sign | (std::uint64_t{0x7ff} << 52));
  return std::bit_cast<double>(sign | (static_cast<std::uint64_t>(field) << 52) | (kept - kHiddenBit));
}

}  // namespace

// The product's 106 bits and the addend's 53 are placed in 128-bit integers
// with their top bits at 124-125, aligned to the larger exponent; bits shifted
// out below are kept as a sticky lowest bit (round to odd), which cannot
// change the final rounding: that happens at least 70 bits higher.
double exact_fma(double x, double y, double z) {
  if (!std::isfinite(x) || !std::isfinite(y)) return x * y + z;
  if (!std::isfinite(z)) return z + z;  // the finite product cannot change it
  if (x == 0.0 || y == 0.0) return x * y + z;  // an exact signed zero plus z
  if (z == 0.0) return x * y;  // the sign of a zero result is the product's
  const auto sign_of = [](double v) { return std::bit_cast<std::uint64_t>(v) & kSignBit; };
  const std::uint64_t product_sign = sign_of(x) ^ sign_of(y);
  const std::uint64_t addend_sign = sign_of(z);
  const Unpacked ux = unpack(x), uy = unpack(y), uz = unpack(z);
  u128 product = (u128{ux.mantissa} * uy.mantissa) << 20;
  int product_exponent = ux.exponent + uy.exponent - 20;
  u128 addend = u128{uz.mantissa} << 73;
  int addend_exponent = uz.exponent - 73;
  if (product_exponent >= addend_exponent) {
    addend = shift_right_sticky(addend, product_exponent - addend_exponent);
  } else {
    product = shift_right_sticky(product, addend_exponent - product_exponent);
    product_exponent = addend_exponent;
  }
  if (product_sign == addend_sign) return round_to_double(product + addend, product_exponent, product_sign);
  if (product == addend) return 0.0;  // exact cancellation is +0 when rounding to nearest
  if (product > addend) return round_to_double(product - addend, product_exponent, product_sign);
  return round_to_double(addend - product, product_exponent, addend_sign);
}

}  // namespace melodrome::song
