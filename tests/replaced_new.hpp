#pragma once
/// The test program's own operator new and delete, for tests about
/// allocation: every allocation is counted, and while `allocations_fail` is
/// set each one fails as when memory runs out. Include it in one file of a
/// test program only.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace melodrome::testing_memory {
inline std::atomic<std::size_t> allocations{0};
inline std::atomic<bool> allocations_fail{false};
}  // namespace melodrome::testing_memory

void* operator new(std::size_t size) {
  melodrome::testing_memory::allocations.fetch_add(1, std::memory_order_relaxed);
  if (melodrome::testing_memory::allocations_fail.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The library's own nothrow form would come from another allocator than the
// delete below (the address sanitizer's, in its build): replaced too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  melodrome::testing_memory::allocations.fetch_add(1, std::memory_order_relaxed);
  if (melodrome::testing_memory::allocations_fail.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
// The replaced pairs are matched; GCC cannot see that once it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
