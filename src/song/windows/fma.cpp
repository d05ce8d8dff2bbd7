// MinGW-w64's fmaf and fma round the product before adding, in about a fifth
// of cases, so the signal path's fused multiply-adds would differ from the
// other systems'. These definitions take their place when the program is
// linked (ours come before the C library's): the processor's own fused
// multiply-add where it has one, the exact software one elsewhere. Both give
// the same bits.

#include "src/song/exact_fma.hpp"

namespace {

__attribute__((target("fma"))) float hardware_fma(float x, float y, float z) { return __builtin_fmaf(x, y, z); }
__attribute__((target("fma"))) double hardware_fma(double x, double y, double z) { return __builtin_fma(x, y, z); }

// Asked once, while the program starts; a call before that takes the software
// path, with the same result.
const bool kHasFma = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();

}  // namespace

extern "C" float fmaf(float x, float y, float z) {
  return kHasFma ? hardware_fma(x, y, z) : melodrome::song::exact_fma(x, y, z);
}

extern "C" double fma(double x, double y, double z) {
  return kHasFma ? hardware_fma(x, y, z) : melodrome::song::exact_fma(x, y, z);
}
