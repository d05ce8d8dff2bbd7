// Memory running out on the engine thread ends the session with its reason,
// as a failed render does, instead of ending the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

#include "src/live/engine.hpp"

namespace {
// While set, every allocation through `new` in this test program fails.
std::atomic<bool> allocations_fail{false};
}  // namespace

void* operator new(std::size_t size) {
  if (allocations_fail.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The pointers come from malloc above, which g++ cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace melodrome::live {
namespace {

TEST(Engine, MemoryRunningOutOnTheEngineThreadEndsTheSessionWithItsReason) {
  const auto program = track::SongProgram::load(std::filesystem::path(SOURCE_DIR) / "examples" / "ruins.track");
  ASSERT_TRUE(program);
  render::WorkerPool pool(2);
  FrameRing ring(1 << 14);
  auto started = Engine::start(*program, SessionSetup{"explore", std::nullopt, 3, {}, {}}, ring, pool, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  Engine& engine = **started;
  std::vector<float> buffer(2 * 512);
  // The device takes frames, so the engine renders (and allocates) again.
  allocations_fail = true;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!engine.finished() && std::chrono::steady_clock::now() < give_up) {
    ring.pull(buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  allocations_fail = false;
  ASSERT_TRUE(engine.finished());
  EXPECT_EQ(engine.stop(), "not enough memory to render the song");
}

}  // namespace
}  // namespace melodrome::live
