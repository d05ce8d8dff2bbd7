#include "src/song/float_math.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace melodrome::song::math {
namespace {

// ---------------------------------------------------------------------------
// Double-double numbers: hi + lo with |lo| <= half an ulp of hi, about 106
// bits. Every operation below is exact IEEE arithmetic (the build never
// contracts or reorders), so the results are the same on every system.

struct Dd {
  double hi;
  double lo;
};

Dd two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Only when |a| >= |b|.
Dd fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

Dd two_prod(double a, double b) {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}

Dd add(Dd a, Dd b) {
  Dd s = two_sum(a.hi, b.hi);
  const Dd t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

Dd mul(Dd a, Dd b) {
  const Dd p = two_prod(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Dd mul(Dd a, double b) {
  const Dd p = two_prod(a.hi, b);
  return fast_two_sum(p.hi, p.lo + a.lo * b);
}

Dd div(Dd a, Dd b) {
  const double q1 = a.hi / b.hi;
  const Dd r1 = add(a, mul(b, -q1));
  const double q2 = r1.hi / b.hi;
  const Dd r2 = add(r1, mul(b, -q2));
  const double q3 = r2.hi / b.hi;
  return add(fast_two_sum(q1, q2), Dd{q3, 0.0});
}

Dd div(Dd a, double b) { return div(a, Dd{b, 0.0}); }

Dd scale(Dd a, int n) { return {std::ldexp(a.hi, n), std::ldexp(a.lo, n)}; }

Dd negate(Dd a) { return {-a.hi, -a.lo}; }

constexpr Dd kOne{1.0, 0.0};

// v rounded to the nearest integer, ties to even, for |v| < 2^51: adding
// 1.5 * 2^52 leaves no fraction bits (cheaper than a library call).
double round_to_integer(double v) { return (v + 0x1.8p52) - 0x1.8p52; }

// 2^n for a normal double (|n| <= 1022).
double power_of_two(int n) { return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52); }

// |x| = 2^k m with m in [sqrt(1/2), sqrt 2), for a finite, nonzero float.
struct Split {
  int k;
  double m;
};

Split split_exponent(float x) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(x) & 0x7fffffffu;
  int k = 0;
  if (bits < 0x00800000u) {  // subnormal: scale into the normal range first
    bits = std::bit_cast<std::uint32_t>(std::bit_cast<float>(bits) * 0x1p24f);
    k = -24;
  }
  k += static_cast<int>(bits >> 23) - 127;
  double m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);  // in [1, 2)
  if (m >= 0x1.6a09e667f3bcdp+0) {
    m *= 0.5;
    ++k;
  }
  return {k, m};
}

// ---------------------------------------------------------------------------
// Rounding to float.

// The float every value within err of y rounds to, when there is one.
std::optional<float> sure_rounding(double y, double err) {
  const float low = static_cast<float>(y - err);
  const float high = static_cast<float>(y + err);
  if (low == high) return low;
  return std::nullopt;
}

// hi + lo rounded once to the nearest float, ties to even. Converting hi
// alone is right unless hi lies exactly halfway between two floats, where
// the sign of lo decides.
float round_to_float(Dd v) {
  const float f = static_cast<float>(v.hi);
  const double fd = f;
  if (v.lo == 0.0 || fd == v.hi || std::isinf(f)) return f;
  const float other =
      std::nextafter(f, v.hi > fd ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
  const double halfway = (fd + static_cast<double>(other)) * 0.5;
  if (v.hi != halfway) return f;
  const bool towards_other = (v.hi > fd) == (v.lo > 0.0);
  return towards_other ? other : f;
}

// The accurate path's value with its error bound: a value this close to a
// halfway point is taken to be exactly halfway (only exact powers get there).
float round_to_float(Dd v, double err) {
  const float low = round_to_float(add(v, Dd{-err, 0.0}));
  const float high = round_to_float(add(v, Dd{err, 0.0}));
  if (low == high) return low;
  return static_cast<float>((static_cast<double>(low) + static_cast<double>(high)) * 0.5);
}

// ---------------------------------------------------------------------------
// Constants. ln 2 and pi/2 are split so that a product with a small integer
// of the first part (and of the second, for pi/2) is exact.

constexpr double kLn2A = 0x1.62e42fefa3a00p-1;    // 44 bits
constexpr double kLn2B = -0x1.0ca86c3898d00p-49;  // 44 bits
constexpr double kLn2C = 0x1.f97b57a079a19p-103;
constexpr double kLn2BC = kLn2B + kLn2C;
constexpr Dd kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double kInvLn2 = 0x1.71547652b82fep+0;

constexpr double kHalfPiA = 0x1.921fb54400000p+0;   // 33 bits
constexpr double kHalfPiB = 0x1.0b4611a600000p-34;  // 33 bits
constexpr double kHalfPiC = 0x1.3198a2e037073p-69;
constexpr Dd kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// Bits of 2/pi after the binary point, most significant first.
constexpr std::uint64_t kTwoOverPiBits[] = {0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041,
                                            0xfe5163abdebbc561, 0xb7246e3a424dd2e0, 0x06492eea09d1921c};

// The fast paths' error bound, relative to the result. The evaluations
// below stay within a few units of 2^-53; the margin keeps the bound safe
// and sends about one call in a million to the accurate evaluation (more
// for powers with large exponents, whose bound grows with them).
constexpr double kFastError = 0x1p-46;

// Series coefficients: entry k multiplies the k-th power of the series'
// variable. Built once by the compiler, identically everywhere.
constexpr double inverse_factorial(int n) {
  double f = 1.0;
  for (int k = 2; k <= n; ++k) f *= k;
  return 1.0 / f;
}

// e^r: 1/k! for k = 0..14.
constexpr auto kExpSeries = [] {
  std::array<double, 15> c{};
  for (int k = 0; k < 15; ++k) c[k] = inverse_factorial(k);
  return c;
}();
// e^r for |r| <= ln 2 / 128: 1/k! for k = 0..6 (the next term is below
// 2^-62 of the sum).
constexpr auto kExpShortSeries = [] {
  std::array<double, 7> c{};
  for (int k = 0; k < 7; ++k) c[k] = inverse_factorial(k);
  return c;
}();
// 2^(j/64) for j = 0..63, each the double nearest to it.
constexpr double kExp2Sixtyfourths[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0, 0x1.0b5586cf9890fp+0,
    0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0, 0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0,
    0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0, 0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0,
    0x1.2d285a6e4030bp+0, 0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0, 0x1.4bfdad5362a27p+0,
    0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0, 0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0,
    0x1.6247eb03a5585p+0, 0x1.6623882552225p+0, 0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0,
    0x1.75feb564267c9p+0, 0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0, 0x1.9c49182a3f090p+0,
    0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0, 0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0,
    0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0, 0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0,
    0x1.d072d4a07897cp+0, 0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};
// (e^u - 1) / u: 1/(k + 1)! for k = 0..20.
constexpr auto kExpm1Series = [] {
  std::array<double, 21> c{};
  for (int k = 0; k < 21; ++k) c[k] = inverse_factorial(k + 1);
  return c;
}();
// atanh(s) / s in z = s^2: 1/(2k + 1) for k = 0..11.
constexpr auto kAtanhSeries = [] {
  std::array<double, 12> c{};
  for (int k = 0; k < 12; ++k) c[k] = 1.0 / (2.0 * k + 1.0);
  return c;
}();
// (sin r - r) / r^3 in z = r^2: (-1)^(k+1) / (2k + 3)! for k = 0..8.
constexpr auto kSinSeries = [] {
  std::array<double, 9> c{};
  for (int k = 0; k < 9; ++k) c[k] = (k % 2 == 0 ? -1.0 : 1.0) * inverse_factorial(2 * k + 3);
  return c;
}();
// (cos r - 1) / r^2 in z = r^2: (-1)^(k+1) / (2k + 2)! for k = 0..9.
constexpr auto kCosSeries = [] {
  std::array<double, 10> c{};
  for (int k = 0; k < 10; ++k) c[k] = (k % 2 == 0 ? -1.0 : 1.0) * inverse_factorial(2 * k + 2);
  return c;
}();

// The sum of c[k] x^k, pairing neighbouring terms level by level (Estrin's
// scheme) so that the chain of dependent operations is short. Unrolled at
// compile time.
template <std::size_t K, std::size_t N>
double paired_term(const std::array<double, N>& c, double x) {
  if constexpr (2 * K + 1 < N) {
    return c[2 * K] + c[2 * K + 1] * x;
  } else {
    return c[2 * K];
  }
}

template <std::size_t N, std::size_t... K>
std::array<double, sizeof...(K)> paired(const std::array<double, N>& c, double x, std::index_sequence<K...>) {
  return {paired_term<K>(c, x)...};
}

template <std::size_t N>
double polynomial(double x, const std::array<double, N>& c) {
  if constexpr (N == 1) {
    return c[0];
  } else {
    return polynomial(x * x, paired(c, x, std::make_index_sequence<(N + 1) / 2>{}));
  }
}

// ---------------------------------------------------------------------------
// Exponentials.

// e^r for |r| <= 0.35 in double: Taylor series to r^14 (next term < 2^-62).
double exp_series(double r) { return polynomial(r, kExpSeries); }

// e^u - 1 for 0 <= u <= 1.25 in double: u times the series of (e^u - 1) / u
// to u^20 / 21! (next term below 2^-60 of the sum).
double expm1_series(double u) { return u * polynomial(u, kExpm1Series); }

// e^x in double for a float-valued x with |x| <= 105.
double exp_fast(double x) {
  const double n = round_to_integer(x * kInvLn2);
  // x - n * kLn2A is exact: both are multiples of 2^-44 and the difference is below 1.
  const double r = (x - n * kLn2A) - n * kLn2BC;
  return exp_series(r) * power_of_two(static_cast<int>(n));
}

// 2^t in double for |t| <= 160.
double exp2_fast(double t) {
  const double n = round_to_integer(t);
  return exp_series((t - n) * kLn2.hi) * power_of_two(static_cast<int>(n));
}

// 2^t in double for a float-valued t with |t| <= 160, as exp2_fast but from
// a table of 2^(j/64), which leaves a remainder so small that a short series
// does: t = n + j/64 + f with |f| <= 1/128. t - k/64 is exact, as t has at
// most 24 significant bits; the table, the series and the three products
// stay within a few units of 2^-53, like the series alone.
double exp2_table(double t) {
  const double k = round_to_integer(t * 64.0);
  const double f = t - k * 0x1p-6;
  const auto steps = static_cast<std::int64_t>(k);
  const auto j = static_cast<std::size_t>(steps & 63);
  const int n = static_cast<int>((steps - static_cast<std::int64_t>(j)) / 64);
  return kExp2Sixtyfourths[j] * polynomial(f * kLn2.hi, kExpShortSeries) * power_of_two(n);
}

// e^t in double-double for |t| <= 110.
Dd exp_accurate(Dd t) {
  const double n = round_to_integer(t.hi * kInvLn2);
  Dd r = add(t, Dd{-n * kLn2A, 0.0});
  r = add(r, two_prod(-n, kLn2B));
  r = add(r, Dd{-n * kLn2C, 0.0});
  // 1 + r (1 + r/2 (1 + r/3 (...))): |r| <= 0.35, so 27 terms reach 2^-110.
  Dd p = kOne;
  for (int k = 27; k >= 1; --k) p = add(kOne, div(mul(p, r), static_cast<double>(k)));
  return scale(p, static_cast<int>(n));
}

// ln(2^k m) in double-double for m in [sqrt(1/2), sqrt 2): ln m = 2 atanh(s),
// s = (m - 1) / (m + 1), |s| <= 0.172, terms to s^45; m - 1 and m + 1 are
// carried exactly.
Dd log_of_split(int k, double m) {
  const Dd s = div(two_sum(m, -1.0), two_sum(m, 1.0));
  const Dd s2 = mul(s, s);
  Dd q = div(kOne, 45.0);
  for (int j = 21; j >= 0; --j) q = add(div(kOne, 2.0 * j + 1.0), mul(q, s2));
  const Dd ln_m = scale(mul(q, s), 1);
  const double kd = k;
  Dd k_ln2 = add(Dd{kd * kLn2A, 0.0}, two_prod(kd, kLn2B));
  k_ln2 = add(k_ln2, Dd{kd * kLn2C, 0.0});
  return add(k_ln2, ln_m);
}

// ln |x| in double-double for a finite, nonzero float x.
Dd log_accurate(float x) {
  const auto [k, m] = split_exponent(x);
  return log_of_split(k, m);
}

// u = 2^k m with m in [sqrt(1/2), sqrt 2), for a positive normal double.
Split split_double(double u) {
  int k = 0;
  double m = std::frexp(u, &k) * 2.0;  // in [1, 2)
  --k;
  if (m >= 0x1.6a09e667f3bcdp+0) {
    m *= 0.5;
    ++k;
  }
  return {k, m};
}

// ln(1 + x) in double-double for a float x > -1, |x| >= 2^-29, where
// u = 1 + x is exact in double.
Dd log1p_accurate(double u) {
  const auto [k, m] = split_double(u);
  return log_of_split(k, m);
}

// The same in double (error a few units of 2^-53 of the result).
double log1p_fast(double u) {
  const auto [k, m] = split_double(u);
  const double s = (m - 1.0) / (m + 1.0);
  const double kd = k;
  return (kd * kLn2A + kd * kLn2BC) + 2.0 * s * polynomial(s * s, kAtanhSeries);
}

// log2 |x| in double for a finite, nonzero float x (error about 2^-51 of
// the result, or of 1 near x = 1).
double log2_fast(float x) {
  const auto [k, m] = split_exponent(x);
  const double s = (m - 1.0) / (m + 1.0);
  const double z = s * s;
  return k + 2.0 * s * polynomial(z, kAtanhSeries) * kInvLn2;
}

// ---------------------------------------------------------------------------
// Trigonometry: x = n pi/2 + r with |r| <= pi/4 (a little more for huge x).

struct Reduced {
  int quadrant;  // n mod 4
  Dd r;
};

// 64 bits of 2/pi starting at bit `start` (bit 1 is the first after the
// binary point; bits at or before the point are zero).
std::uint64_t two_over_pi_bits(int start) {
  if (start <= -63) return 0;
  if (start < 1) return two_over_pi_bits(1) >> (1 - start);
  const int word = (start - 1) / 64;
  const int shift = (start - 1) % 64;
  const std::uint64_t high = kTwoOverPiBits[word] << shift;
  const std::uint64_t low = shift == 0 ? 0 : kTwoOverPiBits[word + 1] >> (64 - shift);
  return high | low;
}

// For |x| >= 2^19: x = m 2^e with an integer m below 2^24. Then
// x 2/pi = m (2/pi 2^e), and only the bits of 2/pi from 2^(1-e) on matter
// modulo 4; 192 of them give the fraction to far more than 100 bits.
Reduced reduce_large(float ax) {
  int ex = 0;
  const double f = std::frexp(static_cast<double>(ax), &ex);
  const auto m = static_cast<std::uint64_t>(std::ldexp(f, 24));
  const int e = ex - 24;
  __extension__ using u128 = unsigned __int128;
  const u128 p2 = static_cast<u128>(m) * two_over_pi_bits(e + 127);
  const u128 p1 = static_cast<u128>(m) * two_over_pi_bits(e + 63) + (p2 >> 64);
  std::uint64_t w0 = m * two_over_pi_bits(e - 1) + static_cast<std::uint64_t>(p1 >> 64);
  std::uint64_t w1 = static_cast<std::uint64_t>(p1);
  std::uint64_t w2 = static_cast<std::uint64_t>(p2);
  // w0 w1 w2 times 2^-190 is x 2/pi modulo 4: two integer bits, 190 fraction bits.
  int quadrant = static_cast<int>(w0 >> 62);
  w0 &= (std::uint64_t{1} << 62) - 1;
  bool negative = false;
  if (w0 >> 61) {  // fraction >= 1/2: round n up, r becomes negative
    quadrant = (quadrant + 1) & 3;
    negative = true;
    // 2^190 - fraction, over the three words.
    w2 = ~w2 + 1;
    w1 = ~w1 + (w2 == 0 ? 1 : 0);
    w0 = ((~w0) + (w1 == 0 && w2 == 0 ? 1 : 0)) & ((std::uint64_t{1} << 62) - 1);
  }
  // Normalise so that the leading one is bit 63 of w0, then take 106 bits.
  int exponent = -190 + 128;  // weight of w0's bit 0
  for (int i = 0; i < 2 && w0 == 0; ++i) {
    w0 = w1;
    w1 = w2;
    w2 = 0;
    exponent -= 64;
  }
  const int lead = __builtin_clzll(w0);
  if (lead > 0) {
    w0 = (w0 << lead) | (w1 >> (64 - lead));
    w1 = (w1 << lead) | (w2 >> (64 - lead));
  }
  exponent -= lead;
  const double hi = std::ldexp(static_cast<double>(w0 >> 11), exponent + 11);
  const std::uint64_t rest = ((w0 & 0x7ff) << 42) | (w1 >> 22);
  const double lo = std::ldexp(static_cast<double>(rest), exponent + 11 - 53);
  Dd r = mul(Dd{hi, lo}, kHalfPi);
  if (negative) r = negate(r);
  return {quadrant, r};
}

// For |x| below 2^19 the products of n (below 2^19) with the first two
// parts of pi/2 are exact, and so is the first subtraction.
Reduced reduce(float ax) {
  if (ax >= 0x1p19f) return reduce_large(ax);
  const double x = ax;
  if (ax <= 0.78539816f) return {0, Dd{x, 0.0}};  // below pi/4 already
  const double n = round_to_integer(x * kTwoOverPi);
  const double t = x - n * kHalfPiA;
  const Dd r = two_sum(t, -n * kHalfPiB);
  return {static_cast<int>(static_cast<std::int64_t>(n) & 3), fast_two_sum(r.hi, r.lo - n * kHalfPiC)};
}

// sin r and cos r in double for r = r.hi + r.lo, |r| <= pi/4: Taylor
// series to r^19 and r^20 (next terms below 2^-58 of the result).
double sin_fast(Dd r) {
  const double x = r.hi;
  const double z = x * x;
  return x + (x * z * polynomial(z, kSinSeries) + r.lo * (1.0 - 0.5 * z));
}

double cos_fast(Dd r) {
  const double x = r.hi;
  const double z = x * x;
  return 1.0 + (z * polynomial(z, kCosSeries) - r.lo * x);
}

// In double-double: sin r = r (1 - r^2/(2 3) (1 - r^2/(4 5) (...))) and
// cos r = 1 - r^2/(1 2) (1 - r^2/(3 4) (...)), to r^32 (below 2^-110).
Dd sin_accurate(Dd r) {
  const Dd z = mul(r, r);
  Dd t = kOne;
  for (int k = 16; k >= 1; --k) t = add(kOne, negate(div(mul(z, t), (2.0 * k) * (2.0 * k + 1.0))));
  return mul(r, t);
}

Dd cos_accurate(Dd r) {
  const Dd z = mul(r, r);
  Dd t = kOne;
  for (int k = 16; k >= 1; --k) t = add(kOne, negate(div(mul(z, t), (2.0 * k - 1.0) * (2.0 * k))));
  return t;
}

// sin (want_cos false) or cos of |x|, with the sign of the quadrant.
float sin_or_cos(float ax, bool want_cos) {
  const Reduced red = reduce(ax);
  const int q = (red.quadrant + (want_cos ? 1 : 0)) & 3;
  // sin(n pi/2 + r) for n mod 4 = 0..3: sin r, cos r, -sin r, -cos r.
  const bool use_cos = (q & 1) != 0;
  const double sign = q >= 2 ? -1.0 : 1.0;
  const double y = sign * (use_cos ? cos_fast(red.r) : sin_fast(red.r));
  if (const auto sure = sure_rounding(y, std::fabs(y) * kFastError)) return *sure;
  const Dd v = use_cos ? cos_accurate(red.r) : sin_accurate(red.r);
  return round_to_float(q >= 2 ? negate(v) : v);
}

bool is_integer(float y) { return std::trunc(y) == y; }

bool is_odd_integer(float y) {
  // Floats of 2^24 and more are all even.
  return is_integer(y) && std::fabs(y) < 0x1p24f && static_cast<std::int64_t>(y) % 2 != 0;
}

}  // namespace

float sin(float x) {
  if (std::isnan(x) || std::isinf(x)) return std::numeric_limits<float>::quiet_NaN();
  const float ax = std::fabs(x);
  // sin x = x (1 - x^2/6 ...) is within half an ulp of x.
  if (ax < 0x1p-12f) return x;
  const float s = sin_or_cos(ax, false);
  return x < 0 ? -s : s;
}

float cos(float x) {
  if (std::isnan(x) || std::isinf(x)) return std::numeric_limits<float>::quiet_NaN();
  const float ax = std::fabs(x);
  // 1 - x^2/2 is above 1 - 2^-25, the halfway point below 1.
  if (ax < 0x1p-12f) return 1.0f;
  return sin_or_cos(ax, true);
}

float exp(float x) {
  if (std::isnan(x)) return x;
  if (x > 89.0f) return std::numeric_limits<float>::infinity();
  if (x < -104.0f) return 0.0f;  // e^-104 is below 2^-150, half the least float
  const double y = exp_fast(x);
  if (const auto sure = sure_rounding(y, y * kFastError)) return *sure;
  return round_to_float(exp_accurate(Dd{x, 0.0}));
}

// 2^x correctly rounded, with `fast` as the double evaluation tried first.
template <double (*Fast)(double)>
float exp2_with(float x) {
  if (std::isnan(x)) return x;
  if (x >= 129.0f) return std::numeric_limits<float>::infinity();
  if (x < -151.0f) return 0.0f;
  // Exact: the conversion rounds 2^-150, halfway to the least float, to even.
  if (std::trunc(x) == x) return static_cast<float>(power_of_two(static_cast<int>(x)));
  const double y = Fast(x);
  if (const auto sure = sure_rounding(y, y * kFastError)) return *sure;
  const Dd t = add(two_prod(x, kLn2.hi), Dd{static_cast<double>(x) * kLn2.lo, 0.0});
  return round_to_float(exp_accurate(t));
}

float exp2(float x) { return exp2_with<exp2_table>(x); }

float exp2_by_series(float x) { return exp2_with<exp2_fast>(x); }

float log1p(float x) {
  if (std::isnan(x) || x == std::numeric_limits<float>::infinity()) return x;
  if (x == -1.0f) return -std::numeric_limits<float>::infinity();
  if (x < -1.0f) return std::numeric_limits<float>::quiet_NaN();
  const double xd = x;
  // Below 2^-29, 1 + x is not exact in double, and x - x^2/2 + x^3/3 is
  // far more accurate than the bound.
  if (std::fabs(x) < 0x1p-29f) {
    if (x == 0.0f) return x;  // keeps the sign of zero
    const double y = xd - xd * xd * 0.5 + xd * xd * xd / 3.0;
    if (const auto sure = sure_rounding(y, std::fabs(y) * kFastError)) return *sure;
    return round_to_float(Dd{y, 0.0});
  }
  const double u = 1.0 + xd;
  const double y = log1p_fast(u);
  if (const auto sure = sure_rounding(y, std::fabs(y) * kFastError)) return *sure;
  return round_to_float(log1p_accurate(u));
}

float exp2_ratio(int numerator, int denominator) {
  const Dd t = div(Dd{static_cast<double>(numerator), 0.0}, Dd{static_cast<double>(denominator), 0.0});
  return round_to_float(exp_accurate(mul(t, kLn2)));
}

float tanh(float x) {
  if (std::isnan(x)) return x;
  const float ax = std::fabs(x);
  // tanh x = x (1 - x^2/3 ...) is within half an ulp of x.
  if (ax < 0x1p-13f) return x;
  // 1 - tanh x = 2 e^-2x (about) is below 2^-25, the halfway point below 1.
  if (ax >= 9.1f) return x < 0 ? -1.0f : 1.0f;
  // tanh |x| = m / (m + 2) with m = e^2|x| - 1.
  const double u = 2.0 * static_cast<double>(ax);
  const double m = u <= 1.25 ? expm1_series(u) : exp_fast(u) - 1.0;
  const double y = m / (m + 2.0);
  float t;
  if (const auto sure = sure_rounding(y, y * kFastError)) {
    t = *sure;
  } else {
    const Dd ma = add(exp_accurate(Dd{u, 0.0}), Dd{-1.0, 0.0});
    t = round_to_float(div(ma, add(ma, Dd{2.0, 0.0})));
  }
  return x < 0 ? -t : t;
}

float pow(float x, float y) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (y == 0.0f || x == 1.0f) return 1.0f;
  // The same function, correctly rounded, and cheaper (pitch factors are 2^(s/12)).
  if (x == 2.0f) return exp2(y);
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<float>::quiet_NaN();
  const bool odd = is_odd_integer(y);
  if (std::isinf(y)) {
    const float ax = std::fabs(x);
    if (ax == 1.0f) return 1.0f;
    return (ax < 1.0f) == (y < 0) ? kInf : 0.0f;
  }
  if (x == 0.0f || std::isinf(x)) {
    // A zero base and an infinite one are each other's reciprocal.
    const bool large = std::isinf(x) == (y > 0);
    const float magnitude = large ? kInf : 0.0f;
    return odd && std::signbit(x) ? -magnitude : magnitude;
  }
  if (x < 0 && !is_integer(y)) return std::numeric_limits<float>::quiet_NaN();
  const bool negative = x < 0 && odd;

  // |x|^y = 2^t, t = y log2|x|.
  const double t = static_cast<double>(y) * log2_fast(x);
  float result;
  if (t >= 129.0) {
    result = kInf;
  } else if (t < -151.0) {
    result = 0.0f;
  } else {
    const double v = exp2_fast(t);
    if (const auto sure = sure_rounding(v, v * (std::fabs(t) + 1.0) * kFastError)) {
      result = *sure;
    } else {
      const Dd value = exp_accurate(mul(log_accurate(x), static_cast<double>(y)));
      result = round_to_float(value, value.hi * 0x1p-90);
    }
  }
  return negative ? -result : result;
}

}  // namespace melodrome::song::math
