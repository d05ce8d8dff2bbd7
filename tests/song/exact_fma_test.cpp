#include "src/song/exact_fma.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>

// The software fused multiply-add held bit for bit to the C library's
// std::fma (exact on Linux; on Windows it is the one src/song/windows/fma.cpp
// puts in place).

namespace melodrome::song {
namespace {

template <typename T>
bool same_result(T a, T b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(a) ==
         std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(b);
}

template <typename T>
std::string describe(T x, T y, T z) {
  return fmt::format("fma({:a}, {:a}, {:a}) = {:a}, expected {:a}", x, y, z, exact_fma(x, y, z), std::fma(x, y, z));
}

struct Case {
  double x, y, z;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

TEST(ExactFma, DoubleEdgeCases) {
  const Case cases[] = {
      // Zeros of both signs, and exact cancellation (+0).
      {0.0, 5.0, -0.0}, {-0.0, 5.0, -0.0}, {-0.0, 5.0, 0.0}, {-0.0, -0.0, -0.0}, {0.0, kMax, -1.0},
      {2.0, 3.0, -6.0}, {-2.0, 3.0, 6.0}, {0x1p-600, 0x1p-600, -0.0},
      // A product too small for a double: the zero takes the product's sign.
      {1e-200, -1e-200, 0.0}, {-1e-200, -1e-200, -0.0}, {1e-200, -1e-200, 0x1p-1074},
      // Subnormal results and inputs, with ties rounded to even.
      {0x1p-1000, 0x1p-60, 0.0}, {0x1.0000000000001p-1000, 0x1p-60, 0.0}, {0x1.8p-1000, 0x1p-74, 0.0},
      {kTiny, 0.5, 0.0}, {kTiny, 1.5, 0.0}, {3 * kTiny, 0.5, 0.0}, {kTiny, 0.25, -0.0}, {kTiny, -0.75, 0.0},
      {kTiny, kTiny, 1.0}, {kTiny, kTiny, -kTiny}, {0x1p-1022, -1.0, 0x1.0000000000001p-1022},
      {0x1.fffffffffffffp-1, 0x1p-1022, 0.0}, {0x1.fffffffffffffp-1, 0x1p-1022, kTiny},
      {0x1.123456789abcdp-1030, 0x1.fedcba9876543p+3, -0x1p-1030},
      // The product overflows but the result does not; overflow to infinity.
      {kMax, 2.0, -kMax}, {kMax, 2.0, 0.0}, {kMax, -2.0, 0.0}, {kMax, 1.0 + 0x1p-52, 0.0},
      {kMax, 1.0, 0x1p970}, {kMax, 1.0, 0x1.fffffp969}, {-kMax, 1.0, -0x1p970},
      // Infinities and NaNs.
      {kInf, 0.0, 1.0}, {0.0, -kInf, 1.0}, {kInf, 1.0, -kInf}, {kInf, -1.0, -kInf}, {1e300, 1e300, -kInf},
      {1.0, 2.0, kInf}, {kNan, 1.0, 1.0}, {1.0, kNan, 0.0}, {1.0, 1.0, kNan}, {0.0, kInf, kNan},
      {kInf, 2.0, 3.0},
      // Halfway between two doubles: ties to even, or a tie broken by bits far below.
      {1.0 + 0x1p-52, 1.0, 0x1p-53}, {1.0, 1.0, 0x1p-53}, {1.0, 1.0, -0x1p-54}, {0x1.0000000000001p-53, 1.0, 1.0},
      {-0x1.0000000000001p-53, 1.0, 1.0}, {0x1p-53, 0x1.0000000000001p0, 1.0}, {0x1p-200, 1.0, 1.0},
      {-0x1p-200, 1.0, 1.0}, {1.0 + 0x1p-30, 1.0 + 0x1p-30, -(1.0 + 0x1p-29)}, {0x1.fffffffffffffp0, 0x1.fffffffffffffp0, -4.0},
      {3.0, 1.0 / 3.0, -1.0}, {0.1, 10.0, -1.0}, {1.0 + 0x1p-52, 1.5, 0.0}, {1.0 + 0x1p-52, 1.5, 0x1p-200},
      {1.0 + 0x1p-52, 1.5, -0x1p-200}, {1.0 + 0x1p-52, 1.5, -0x1p-125}, {1.0 + 0x1p-52, -1.5, 0x1p-1074},
      // Rounding up carries into the exponent.
      {0x1.fffffffffffffp1, 1.0, 0x1.8p-52}, {0x1.fffffffffffffp2, -1.0, -0x1.8p-51}};
  for (const auto& [x, y, z] : cases) EXPECT_TRUE(same_result(exact_fma(x, y, z), std::fma(x, y, z))) << describe(x, y, z);
}

TEST(ExactFma, FloatEdgeCases) {
  constexpr float kInfF = std::numeric_limits<float>::infinity();
  constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
  constexpr float kMaxF = std::numeric_limits<float>::max();
  constexpr float kTinyF = std::numeric_limits<float>::denorm_min();
  struct FloatCase {
    float x, y, z;
  };
  const FloatCase cases[] = {
      {0.0f, 5.0f, -0.0f}, {-0.0f, 5.0f, -0.0f}, {-0.0f, 5.0f, 0.0f}, {2.0f, 3.0f, -6.0f}, {-2.0f, 3.0f, 6.0f},
      {1e-30f, -1e-30f, 0.0f}, {1e-30f, 1e-30f, -0.0f}, {1e-30f, -1e-30f, kTinyF},
      {0x1p-100f, 0x1p-40f, 0.0f}, {0x1.000002p-100f, 0x1p-40f, 0.0f}, {kTinyF, 0.5f, 0.0f}, {kTinyF, 1.5f, 0.0f},
      {3 * kTinyF, 0.5f, -0.0f}, {kTinyF, -0.75f, 0.0f}, {kTinyF, kTinyF, 1.0f}, {kTinyF, kTinyF, -kTinyF},
      {0x1p-126f, -1.0f, 0x1.000002p-126f}, {0x1.fffffep-1f, 0x1p-126f, 0.0f},
      {kMaxF, 2.0f, -kMaxF}, {kMaxF, 2.0f, 0.0f}, {kMaxF, -2.0f, 0.0f}, {kMaxF, 1.0f, 0x1p103f},
      {kMaxF, 1.0f, 0x1.fffffep102f}, {kMaxF, 1.0f + 0x1p-23f, -0x1p104f},
      {kInfF, 0.0f, 1.0f}, {kInfF, 1.0f, -kInfF}, {1e30f, 1e30f, -kInfF}, {kNanF, 1.0f, 1.0f}, {1.0f, 1.0f, kNanF},
      {1.0f + 0x1p-23f, 1.0f, 0x1p-24f}, {1.0f, 1.0f, 0x1p-24f}, {0x1.000002p-24f, 1.0f, 1.0f},
      {-0x1.000002p-24f, 1.0f, 1.0f}, {0x1p-100f, 1.0f, 1.0f}, {-0x1p-100f, 1.0f, 1.0f},
      {1.0f + 0x1p-12f, 1.0f + 0x1p-12f, -(1.0f + 0x1p-11f)}, {3.0f, 1.0f / 3.0f, -1.0f}, {0.1f, 10.0f, -1.0f},
      // The product's 48 bits and an addend far below it: the sum's low bits
      // decide a tie the double sum alone would round away.
      {0x1.000002p0f, 0x1.000002p0f, 0x1p-60f}, {0x1.000002p0f, 0x1.fffffep-1f, -0x1p-80f},
      {-0x1.000002p-12f, 0x1.fffffcp-13f, 0x1.000002p0f}, {1.0f + 0x1p-23f, 1.5f, -0x1p-100f},
      {0x1.fffffep1f, 1.0f, 0x1.8p-22f}};
  for (const auto& [x, y, z] : cases) EXPECT_TRUE(same_result(exact_fma(x, y, z), std::fma(x, y, z))) << describe(x, y, z);
}

// Random operands: any bit pattern (every exponent, subnormals, infinities,
// NaNs), operands near 1, and addends that nearly cancel the product or sit
// at the edge of the product's last bits.
template <typename T, typename Bits>
void hold_random_operands_to_the_library(int exponent_bias, int mantissa_bits) {
  std::mt19937_64 random(20261217);
  const auto any = [&] { return std::bit_cast<T>(static_cast<Bits>(random())); };
  const auto near = [&](int low, int high) {  // a random sign and mantissa, exponent in [low, high]
    const auto bits = static_cast<Bits>(random());
    const auto mantissa = bits & ((Bits{1} << mantissa_bits) - 1);
    const auto sign = bits & (Bits{1} << (sizeof(Bits) * 8 - 1));
    const int exponent = std::uniform_int_distribution<int>(low, high)(random) + exponent_bias;
    return std::bit_cast<T>(static_cast<Bits>(sign | (static_cast<Bits>(exponent) << mantissa_bits) | mantissa));
  };
  const auto exponent_field = static_cast<Bits>(static_cast<Bits>(~Bits{0} >> 1) & ~((Bits{1} << mantissa_bits) - 1));
  const auto subnormal = [&] { return std::bit_cast<T>(static_cast<Bits>(static_cast<Bits>(random()) & ~exponent_field)); };
  const auto nudge = [&](T value) {  // a few last places either way
    const auto step = static_cast<Bits>(std::uniform_int_distribution<int>(-3, 3)(random));
    return std::bit_cast<T>(static_cast<Bits>(std::bit_cast<Bits>(value) + step));
  };
  int failures = 0;
  const auto check = [&](T x, T y, T z) {
    if (same_result(exact_fma(x, y, z), std::fma(x, y, z)) || ++failures > 10) return;
    ADD_FAILURE() << describe(x, y, z);
  };
  const int half_range = exponent_bias / 2;
  for (int i = 0; i < 1'000'000; ++i) {
    check(any(), any(), any());
    check(near(-4, 4), near(-4, 4), near(-12, 12));
    const T x = near(-half_range, half_range), y = near(-half_range, half_range);
    check(x, y, nudge(-(x * y)));
    check(x, y, std::ldexp(near(0, 0), std::ilogb(x * y) - mantissa_bits - 1 - (i % 4)));
    // Products at the bottom of the normal range and below.
    const int a_exponent = std::uniform_int_distribution<int>(-half_range, -mantissa_bits - 3)(random);
    const int b_exponent = 1 - exponent_bias - mantissa_bits - a_exponent +
                           std::uniform_int_distribution<int>(-2, mantissa_bits + 2)(random);
    const T a = near(a_exponent, a_exponent), b = near(b_exponent, b_exponent);
    check(a, b, i % 2 == 0 ? subnormal() : nudge(-(a * b)));
    // Products on a tie, or a hair beside one, and addends far below them.
    const int r = std::uniform_int_distribution<int>(1, 300)(random);
    const T tie = std::ldexp(T{1} + std::ldexp(T(r), -mantissa_bits), a_exponent);
    const T hair = std::ldexp(T{1} - std::ldexp(T(r), -mantissa_bits), -a_exponent);
    check(tie, near(0, 0) < 0 ? T{-1.5} : T{1.5}, std::ldexp(near(0, 0), a_exponent - mantissa_bits - 2 - i % 96));
    check(tie, hair, near(mantissa_bits + 1, mantissa_bits + 1));
  }
  EXPECT_EQ(failures, 0);
}

TEST(ExactFma, DoubleRandomOperands) { hold_random_operands_to_the_library<double, std::uint64_t>(1023, 52); }

TEST(ExactFma, FloatRandomOperands) { hold_random_operands_to_the_library<float, std::uint32_t>(127, 23); }

}  // namespace
}  // namespace melodrome::song
