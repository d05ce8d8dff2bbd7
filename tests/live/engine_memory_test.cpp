// Memory running out on the engine thread ends the session with its reason,
// as a failed render does, instead of ending the program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "src/live/engine.hpp"
#include "tests/replaced_new.hpp"

namespace melodrome::live {
namespace {

TEST(Engine, MemoryRunningOutOnTheEngineThreadEndsTheSessionWithItsReason) {
  const auto program = track::SongProgram::load(std::filesystem::path(SOURCE_DIR) / "examples" / "ruins.track");
  ASSERT_TRUE(program);
  render::WorkerPool pool(2);
  FrameRing ring(1 << 14);
  auto started =
      Engine::start(*program, SessionSetup{"explore", std::nullopt, 3, {}, {}, {}}, ring, pool, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  Engine& engine = **started;
  std::vector<float> buffer(2 * 512);
  // The device takes frames, so the engine renders (and allocates) again.
  testing_memory::allocations_fail = true;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!engine.finished() && std::chrono::steady_clock::now() < give_up) {
    ring.pull(buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  testing_memory::allocations_fail = false;
  ASSERT_TRUE(engine.finished());
  EXPECT_EQ(engine.stop(), "not enough memory to render the song");
}

}  // namespace
}  // namespace melodrome::live
