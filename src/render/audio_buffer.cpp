#include "src/render/audio_buffer.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace melodrome::render {

std::vector<float> silent_buffer(std::size_t floats) {
  std::vector<float> buffer;
  buffer.reserve(floats);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole large pages inside the allocation can be advised; the advice
  // is a hint, and a refusal changes nothing but speed.
  constexpr std::uintptr_t kLargePage = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const auto end = begin + floats * sizeof(float);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  if (floats * sizeof(float) >= 2 * kLargePage && first < end) {
    madvise(reinterpret_cast<void*>(first), (end - first) & ~(kLargePage - 1), MADV_HUGEPAGE);
  }
#endif
  buffer.resize(floats, 0.0f);
  return buffer;
}

}  // namespace melodrome::render
