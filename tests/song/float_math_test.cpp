#include "src/song/float_math.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

// The signal path's float functions: special values, the arguments that
// need the accurate evaluation (their results come from a 200-bit
// reference), and random arguments held to the C library's double
// precision functions wherever those settle the rounding.

namespace melodrome::song::math {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kLeast = std::numeric_limits<float>::denorm_min();

bool same_float(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

struct Function {
  const char* name;
  float (*ours)(float);
  double (*reference)(double);
};

const Function kFunctions[] = {
    {"sin", [](float x) { return sin(x); }, [](double x) { return std::sin(x); }},
    {"cos", [](float x) { return cos(x); }, [](double x) { return std::cos(x); }},
    {"exp", [](float x) { return exp(x); }, [](double x) { return std::exp(x); }},
    {"exp2", [](float x) { return exp2(x); }, [](double x) { return std::exp2(x); }},
    {"tanh", [](float x) { return tanh(x); }, [](double x) { return std::tanh(x); }},
    {"log1p", [](float x) { return log1p(x); }, [](double x) { return std::log1p(x); }},
};

const Function& function(std::string_view name) {
  for (const auto& f : kFunctions) {
    if (name == f.name) return f;
  }
  throw std::invalid_argument(std::string(name));
}

struct Case {
  const char* function;
  float x;
  float expected;
};

TEST(FloatMath, SpecialValuesAndLimits) {
  const Case cases[] = {
      {"sin", 0.0f, 0.0f},
      {"sin", -0.0f, -0.0f},
      {"sin", kLeast, kLeast},
      {"sin", -0x1p-13f, -0x1p-13f},
      {"sin", kInf, kNan},
      {"sin", -kInf, kNan},
      {"sin", kNan, kNan},
      {"cos", 0.0f, 1.0f},
      {"cos", -0.0f, 1.0f},
      {"cos", 0x1p-13f, 1.0f},
      {"cos", kInf, kNan},
      {"cos", kNan, kNan},
      {"exp", 0.0f, 1.0f},
      {"exp", -0.0f, 1.0f},
      {"exp", kInf, kInf},
      {"exp", -kInf, 0.0f},
      {"exp", kNan, kNan},
      // The largest argument with a finite result, and the smallest with a nonzero one.
      {"exp", 0x1.62e42ep+6f, 0x1.ffff08p+127f},
      {"exp", 0x1.62e430p+6f, kInf},
      {"exp", -0x1.9fe368p+6f, kLeast},
      {"exp", -0x1.9fe36ap+6f, 0.0f},
      {"exp2", 3.0f, 8.0f},
      {"exp2", -149.0f, kLeast},
      {"exp2", -150.0f, 0.0f},
      {"exp2", 127.0f, 0x1p127f},
      {"exp2", 128.0f, kInf},
      {"exp2", -kInf, 0.0f},
      {"exp2", kNan, kNan},
      {"tanh", 0.0f, 0.0f},
      {"tanh", -0.0f, -0.0f},
      {"tanh", kLeast, kLeast},
      {"tanh", 9.1f, 1.0f},
      {"tanh", -kInf, -1.0f},
      {"tanh", kNan, kNan},
      {"log1p", 0.0f, 0.0f},
      {"log1p", -0.0f, -0.0f},
      {"log1p", kLeast, kLeast},
      {"log1p", -1.0f, -kInf},
      {"log1p", -2.0f, kNan},
      {"log1p", kInf, kInf},
      {"log1p", -kInf, kNan},
      {"log1p", kNan, kNan},
  };
  for (const auto& c : cases) {
    const float got = function(c.function).ours(c.x);
    EXPECT_TRUE(same_float(got, c.expected))
        << fmt::format("{}({:a}) = {:a}, expected {:a}", c.function, c.x, got, c.expected);
  }
}

struct PowCase {
  float x, y, expected;
};

TEST(FloatMath, PowSpecialValuesAndExactResults) {
  const PowCase cases[] = {
      // The C library's rules for zeros, ones, infinities and NaNs.
      {kNan, 0.0f, 1.0f},
      {1.0f, kNan, 1.0f},
      {-1.0f, kInf, 1.0f},
      {kNan, 1.0f, kNan},
      {2.0f, kNan, kNan},
      {0.0f, -1.0f, kInf},
      {-0.0f, -1.0f, -kInf},
      {-0.0f, -2.0f, kInf},
      {-0.0f, 3.0f, -0.0f},
      {-0.0f, 0.5f, 0.0f},
      {0.5f, kInf, 0.0f},
      {0.5f, -kInf, kInf},
      {2.0f, -kInf, 0.0f},
      {-kInf, -3.0f, -0.0f},
      {-kInf, 3.0f, -kInf},
      {-kInf, 2.0f, kInf},
      {kInf, -0.5f, 0.0f},
      {-8.0f, 1.0f / 3.0f, kNan},
      {-2.0f, 3.0f, -8.0f},
      {-2.0f, 0x1p24f, kInf},
      {-0.5f, 0x1.000002p24f, 0.0f},
      // Exact powers, and results exactly halfway between two floats (ties to even).
      {4.0f, 0.5f, 2.0f},
      {10.0f, 3.0f, 1000.0f},
      {2.0f, -149.0f, kLeast},
      {2.0f, 128.0f, kInf},
      {1.0f + 0x1p-12f, 2.0f, 1.0f + 0x1p-11f},
      {66049.0f, 1.5f, 16974592.0f},
      // Underflow and overflow of a general power.
      {10.0f, -46.0f, 0.0f},
      {10.0f, 39.0f, kInf},
      {10.0f, 38.0f, 1e38f},
  };
  for (const auto& c : cases) {
    const float got = pow(c.x, c.y);
    EXPECT_TRUE(same_float(got, c.expected))
        << fmt::format("pow({:a}, {:a}) = {:a}, expected {:a}", c.x, c.y, got, c.expected);
  }
}

// Arguments whose value lies so close to a point halfway between two floats
// that the double-precision evaluation cannot decide, many of them where it
// would round the wrong way; the expected results are the exact values
// rounded, from a reference of 200 bits or more.
TEST(FloatMath, ArgumentsThatNeedTheAccuratePath) {
  const Case cases[] = {
      // Small, near pi/2, and huge arguments (reduced with 2/pi to 190 bits).
      {"sin", 0x1.540dp-9f, 0x1.540ce6p-9f},
      {"sin", 0x1.0d67a4p+0f, 0x1.bcb8aap-1f},
      {"sin", 0x1.45beeap+2f, -0x1.dbf87ap-1f},
      {"sin", 0x1.40fb3ep+20f, 0x1.9e3e1ep-1f},
      {"sin", 0x1.2eef66p+64f, -0x1.36406ap-1f},
      {"sin", 0x1.54594ep+127f, 0x1.fb807ap-2f},
      {"sin", 0x1.33333p+13f, -0x1.63f4bap-2f},
      {"cos", 0x1.b141d4p-5f, 0x1.ff48bcp-1f},
      {"cos", 0x1.0c4d4ap+0f, 0x1.ff3d7p-2f},
      {"cos", 0x1.f3c748p+3f, -0x1.fdeedap-1f},
      {"cos", 0x1.377654p+24f, 0x1.eb012p-3f},
      {"cos", 0x1.54cb1p+90f, -0x1.aa138cp-1f},
      {"cos", 0x1.3170fp+63f, 0x1.fe2976p-1f},
      {"cos", 0x1.2b9622p+67f, 0x1.f0285ep-1f},
      // Results near 1, small, and below the least normal float.
      {"exp", 0x1.344e9cp-5f, 0x1.09d174p+0f},
      {"exp", 0x1.e021bcp-5f, 0x1.0f73d8p+0f},
      {"exp", -0x1.2c77b6p+4f, 0x1.e02328p-28f},
      {"exp", -0x1.5768a8p+6f, 0x1.1a5f2cp-124f},
      {"exp", -0x1.65cf3p+6f, 0x1.edb9cp-130f},
      {"exp2", 0x1.32d81cp-3f, 0x1.1c03fcp+0f},
      {"exp2", -0x1.e7526ep-6f, 0x1.f58d62p-1f},
      {"tanh", 0x1.86fbc4p-10f, 0x1.86fbb2p-10f},
      {"tanh", -0x1.9c696p-7f, -0x1.9c63cep-7f},
      {"tanh", 0x1.279b08p+1f, 0x1.f5ff66p-1f},
      {"log1p", -0x1.002d74p-7f, -0x1.012f26p-7f},
      {"log1p", 0x1.10edc8p+0f, 0x1.738bdcp-1f},
      {"log1p", -0x1.4c1f6p-11f, -0x1.4c3a5p-11f},
      {"log1p", -0x1.90a5c4p-1f, -0x1.868f4cp+0f},
      {"log1p", 0x1.200036p-17f, 0x1.1fffe6p-17f},
      {"log1p", -0x1.1d9188p-9f, -0x1.1de14ap-9f},
      {"log1p", 0x1.7d2286p-2f, 0x1.4402cp-2f},
      {"log1p", 0x1.b121a6p+76f, 0x1.a9a3f2p+5f},
  };
  for (const auto& c : cases) {
    const float got = function(c.function).ours(c.x);
    EXPECT_TRUE(same_float(got, c.expected))
        << fmt::format("{}({:a}) = {:a}, expected {:a}", c.function, c.x, got, c.expected);
  }
  const PowCase powers[] = {
      {0x1.20512ap+4f, 0x1.8de2b8p+4f, 0x1.aa8b12p+103f}, {0x1.6e3374p+3f, -0x1.25b8ecp+4f, 0x1.5c9cfep-65f},
      {0x1.21dcb2p+3f, 0x1.253e2p+3f, 0x1.18e43ap+29f},   {0x1.fd4742p+3f, -0x1.cfb81ep+4f, 0x1.39a8e2p-116f},
      {0x1.9e82fep+3f, -0x1.23ef04p+4f, 0x1.7dcc2ap-68f}, {0x1.fe9d08p+3f, -0x1.b9f56p+3f, 0x1.c0949ap-56f},
      {0x1.81d61ap+2f, -0x1.a7331p+2f, 0x1.d11d96p-18f},  {0x1.635836p+2f, -0x1.04eda8p+5f, 0x1.439a84p-81f},
      {0x1.3dae12p+1f, -0x1.3644dcp+4f, 0x1.7bc5bcp-26f}, {0x1.8e074cp+0f, 0x1.eed788p+4f, 0x1.9db606p+19f},
      {0x1.88af64p+1f, 0x1.8b35e8p+4f, 0x1.ed679ep+39f},  {0x1.2718bep+6f, -0x1.d37178p+3f, 0x1.485fbep-91f},
  };
  for (const auto& c : powers) {
    const float got = pow(c.x, c.y);
    EXPECT_TRUE(same_float(got, c.expected))
        << fmt::format("pow({:a}, {:a}) = {:a}, expected {:a}", c.x, c.y, got, c.expected);
  }
}

// The default tuning's twelve ratios 2^(k/12), from a 200-bit reference.
TEST(FloatMath, TwelfthPowersOfTwo) {
  const float expected[] = {0x1p+0f,        0x1.0f38fap+0f, 0x1.1f59acp+0f, 0x1.306fep+0f,
                            0x1.428a3p+0f,  0x1.55b81p+0f,  0x1.6a09e6p+0f, 0x1.7f910ep+0f,
                            0x1.965feap+0f, 0x1.ae89fap+0f, 0x1.c823ep+0f,  0x1.e3437ep+0f};
  for (int k = 0; k < 12; ++k) {
    EXPECT_TRUE(same_float(exp2_ratio(k, 12), expected[k])) << k;
    EXPECT_TRUE(same_float(exp2_ratio(k + 12, 12), 2.0f * expected[k])) << k;
    EXPECT_TRUE(same_float(exp2_ratio(k - 12, 12), 0.5f * expected[k])) << k;
  }
}

// exp2 reads a table before its short series; exp2_by_series is the plain
// evaluation it replaced. Both round correctly, so they agree everywhere:
// here on every 401st float of either sign up to 160 (every exponent, the
// arguments whose results are subnormal or overflow among them). The check
// of every float is offline: tests/tools/exp2_check.cpp.
TEST(FloatMath, TableExp2EqualsTheSeries) {
  for (std::uint32_t bits = 0; bits < std::bit_cast<std::uint32_t>(160.0f); bits += 401) {
    for (const float x : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)}) {
      ASSERT_TRUE(same_float(exp2(x), exp2_by_series(x)))
          << fmt::format("exp2({:a}) = {:a}, by the series {:a}", x, exp2(x), exp2_by_series(x));
    }
  }
}

// The double-precision result rounded to float, when it is far enough from
// a halfway point that its own error cannot matter.
std::optional<float> settled(double y) {
  if (!std::isfinite(y) || y == 0.0) return static_cast<float>(y);
  const double margin = std::fabs(y) * 0x1p-44;
  const auto low = static_cast<float>(y - margin);
  const auto high = static_cast<float>(y + margin);
  if (low == high) return low;
  return std::nullopt;
}

TEST(FloatMath, RandomArgumentsMatchTheExactValueRounded) {
#ifdef _WIN32
  GTEST_SKIP() << "the reference is the Linux C library's double precision";
#endif
  std::mt19937 random(2026);
  for (const auto& f : kFunctions) {
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
      // Every bit pattern half the time, the signal's usual range the other half.
      const float x = i % 2 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(random()))
                                 : std::uniform_real_distribution<float>(-30.0f, 30.0f)(random);
      if (std::isnan(x)) continue;
      const auto expected = settled(f.reference(x));
      if (!expected) continue;
      ++compared;
      const float got = f.ours(x);
      ASSERT_TRUE(same_float(got, *expected))
          << fmt::format("{}({:a}) = {:a}, expected {:a}", f.name, x, got, *expected);
    }
    EXPECT_GT(compared, 190000) << f.name;
  }
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    float x, y;
    switch (i % 3) {
      case 0:  // any positive base, any exponent
        x = std::bit_cast<float>(static_cast<std::uint32_t>(random() & 0x7fffffffu));
        y = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        break;
      case 1:  // gains and frequency ratios
        x = std::uniform_real_distribution<float>(0.0f, 16.0f)(random);
        y = std::uniform_real_distribution<float>(-40.0f, 40.0f)(random);
        break;
      default:  // negative bases with integer exponents
        x = -std::uniform_real_distribution<float>(0.0f, 100.0f)(random);
        y = std::trunc(std::uniform_real_distribution<float>(-20.0f, 20.0f)(random));
        break;
    }
    if (std::isnan(x) || std::isnan(y)) continue;
    const auto expected = settled(std::pow(static_cast<double>(x), static_cast<double>(y)));
    if (!expected) continue;
    ++compared;
    const float got = pow(x, y);
    ASSERT_TRUE(same_float(got, *expected))
        << fmt::format("pow({:a}, {:a}) = {:a}, expected {:a}", x, y, got, *expected);
  }
  EXPECT_GT(compared, 190000);
}

}  // namespace
}  // namespace melodrome::song::math
