// The offline check behind exp2's table: every float argument that exp2 does
// not settle by its range checks, the table-driven result against the plain
// series one, which rounds correctly. About 2^31 arguments, a few minutes on
// one core, so not a test. Run: exp2_check; prints the arguments it compared
// and every one that differs, and fails if any does.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "src/song/float_math.hpp"

int main() {
  using melodrome::song::math::exp2;
  using melodrome::song::math::exp2_by_series;
  std::uint64_t compared = 0;
  std::uint64_t different = 0;
  // Positive arguments up to 129 (overflow above), negative ones down to -151
  // (zero below): both ends included, with their neighbours past them.
  const std::uint32_t top[2] = {std::bit_cast<std::uint32_t>(129.0f), std::bit_cast<std::uint32_t>(151.0f)};
  for (int sign = 0; sign < 2; ++sign) {
    for (std::uint32_t bits = 0; bits <= top[sign] + 1; ++bits) {
      const float magnitude = std::bit_cast<float>(bits);
      const float x = sign == 0 ? magnitude : -magnitude;
      const float a = exp2(x);
      const float b = exp2_by_series(x);
      ++compared;
      if (std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(b)) {
        ++different;
        std::printf("exp2(%a) = %a, by the series %a\n", static_cast<double>(x), static_cast<double>(a),
                    static_cast<double>(b));
      }
    }
  }
  std::printf("%llu arguments compared, %llu different\n", static_cast<unsigned long long>(compared),
              static_cast<unsigned long long>(different));
  return different == 0 ? 0 : 1;
}
