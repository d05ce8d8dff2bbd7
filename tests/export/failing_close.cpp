/*
 * Wraps fclose at link time: each file is still really closed, but once fail_next_close sets the
 * flag, exchange clears it and that one close returns EOF with errno EIO.
 */
#include "failing_close.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {
std::atomic<bool> fail_next{false};
}  // namespace

extern "C" int __real_fclose(std::FILE* file);

extern "C" int __wrap_fclose(std::FILE* file) {
  const int closed = __real_fclose(file);
  if (fail_next.exchange(false)) {
    errno = EIO;
    return EOF;
  }
  return closed;
}

namespace melodrome::exporter {

void fail_next_close() { fail_next = true; }

}  // namespace melodrome::exporter
