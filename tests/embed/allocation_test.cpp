// The audio callback's promise: reading frames kept ahead allocates
// nothing. Every allocation of the process goes through the replaced
// operator new and malloc below, which count those made on a thread while
// it is inside melodrome_session_read.
#include <melodrome/melodrome.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

namespace {
thread_local bool reading = false;
unsigned long allocations_while_reading = 0;  // only the reading thread writes it
std::atomic<unsigned long> allocations{0};  // everywhere: shows the hook is in place

void count() {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (reading) ++allocations_while_reading;
}
}  // namespace

extern "C" void* malloc(std::size_t size) {
  count();
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count_, std::size_t size) {
  count();
  return __libc_calloc(count_, size);
}
extern "C" void* realloc(void* pointer, std::size_t size) {
  count();
  return __libc_realloc(pointer, size);
}
void* operator new(std::size_t size) {
  count();
  if (void* p = __libc_malloc(size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }

int main() {
  melodrome_program* program = nullptr;
  if (melodrome_program_load(SOURCE_DIR "/examples/ruins.track", nullptr, nullptr, &program, nullptr) != MELODROME_OK) {
    std::puts("the example does not load");
    return 1;
  }
  int failures = 0;
  for (const std::uint32_t rate : {44100u, 48000u}) {
    melodrome_session_options options;
    melodrome_session_options_init(&options);
    options.sample_rate = rate;
    options.ahead_frames = 4096;
    options.events = 255;
    melodrome_session* session = nullptr;
    if (melodrome_session_create(program, &options, &session, nullptr) != MELODROME_OK) return 1;
    std::vector<float> block(2 * 512);
    std::size_t frames = 0;
    // The reads a callback makes over ten seconds of music, and the commands
    // and polls of a game meanwhile on this same thread between them.
    while (frames < 10 * rate) {
      reading = true;
      frames += melodrome_session_read(session, block.data(), 512);
      reading = false;
      melodrome_event event;
      while (melodrome_session_poll_event(session, &event) == 1) {
      }
      if (frames % (512 * 200) == 0) melodrome_session_command(session, "set intensity 0.9", nullptr);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::printf("%u Hz: %zu frames read, %lu allocations inside melodrome_session_read\n", rate, frames,
                allocations_while_reading);
    if (allocations_while_reading != 0) ++failures;
    melodrome_session_free(session);
  }
  std::printf("%lu allocations in all\n", allocations.load());
  if (allocations.load() == 0) ++failures;
  melodrome_program_free(program);
  return failures == 0 ? 0 : 1;
}
