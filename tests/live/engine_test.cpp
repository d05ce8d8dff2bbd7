// The player's engine thread against a device that takes frames in odd
// amounts, faster than the engine renders them (dropouts) and while
// commands arrive from another thread: what it recorded is exactly the
// offline render of its log. And the ring between them.
#include "src/live/engine.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "render/render_documents.hpp"
#include "src/live/session_script.hpp"
#include "test_files.hpp"

namespace melodrome::live {
namespace {

namespace fs = std::filesystem;

TEST(FrameRing, TakesWhatWasWrittenAcrossItsEndAndCountsWhatWasMissing) {
  FrameRing ring(4);
  ASSERT_EQ(ring.capacity(), 4u);
  ring.write(std::vector<float>{1, 2, 3, 4, 5, 6});
  std::vector<float> out(4);
  ring.pull(out);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
  ring.write(std::vector<float>{7, 8, 9, 10, 11, 12});  // wraps
  EXPECT_EQ(ring.free_frames(), 0u);
  out.assign(8, -1.0f);
  ring.pull(out);
  EXPECT_EQ(out, (std::vector<float>{5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(ring.dropouts(), 0u);
  // What the device took, in two runs where the ring wraps.
  const auto taken = ring.taken(2, 6);
  EXPECT_EQ(std::vector<float>(taken[0].begin(), taken[0].end()), (std::vector<float>{5, 6, 7, 8}));
  EXPECT_EQ(std::vector<float>(taken[1].begin(), taken[1].end()), (std::vector<float>{9, 10, 11, 12}));

  // Asking more than there is: silence for the rest, and a dropout.
  ring.write(std::vector<float>{13, 14});
  out.assign(4, -1.0f);
  ring.pull(out);
  EXPECT_EQ(out, (std::vector<float>{13, 14, 0, 0}));
  EXPECT_EQ(ring.dropouts(), 1u);
  // Paused: silence, nothing taken, no dropout.
  ring.write(std::vector<float>{15, 16});
  ring.pause(true);
  out.assign(2, -1.0f);
  ring.pull(out);
  EXPECT_EQ(out, (std::vector<float>{0, 0}));
  EXPECT_EQ(ring.played(), 7u);
  ring.pause(false);
  // Running dry after the end is no dropout.
  ring.finish();
  EXPECT_FALSE(ring.drained());
  out.assign(4, -1.0f);
  ring.pull(out);
  EXPECT_EQ(out, (std::vector<float>{15, 16, 0, 0}));
  EXPECT_EQ(ring.dropouts(), 1u);
  EXPECT_TRUE(ring.drained());
}

std::vector<float> samples_of_wav(const fs::path& path) {
  const std::vector<unsigned char> bytes = test_files::read_bytes(path);
  std::vector<float> samples(bytes.size() > 68 ? (bytes.size() - 68) / sizeof(float) : 0);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 68, samples.size() * sizeof(float));
  return samples;
}

TEST(Engine, WhatTheDeviceTookIsTheRenderOfTheLogWhateverTheTiming) {
  const test_files::ScratchDir scratch;
  const auto program = track::SongProgram::load(fs::path(SOURCE_DIR) / "examples" / "ruins.track");
  ASSERT_TRUE(program);
  auto script =
      parse_script("0 set intensity 0.3\n1s snapshot alert fade 1b\n3s stop at bar\n", program->document.sections);
  ASSERT_TRUE(script);
  const Script header{3, "explore", std::nullopt, {}, {}};
  SessionSetup setup{header.song.value(), std::nullopt, *header.seed, script->commands, {}, {}};

  render::WorkerPool pool(2);
  FrameRing ring(1 << 14);
  auto started = Engine::start(*program, setup, ring, pool, scratch.path() / "heard.wav");
  ASSERT_TRUE(started) << started.error();
  Engine& player = **started;

  // The device takes odd amounts at once, as fast as it can; commands come
  // from this thread as it plays.
  std::mt19937 random(7);
  std::vector<float> buffer(2 * 997);
  const std::vector<std::pair<Command, Quantise>> typed = {
      {StingerCommand{"arp", "pluck"}, Quantise{Quantise::Kind::Beat, ""}},
      {SetCommand{"danger", 0.5f, Duration{0.5f, false}}, Quantise{}},
      {JumpCommand{"combat"}, Quantise{Quantise::Kind::Bar, ""}},
  };
  std::size_t next = 0;
  while (!player.finished()) {
    const std::size_t frames = 1 + random() % 997;
    ring.pull(std::span<float>(buffer).first(2 * frames));
    if (next < typed.size() && ring.played() > 20000 * (next + 1)) {
      player.command(typed[next].first, typed[next].second);
      ++next;
    }
    if (random() % 8 == 0) std::this_thread::yield();
  }
  ASSERT_EQ(player.stop(), std::nullopt);
  // Taking frames faster than they are made ran the ring dry, more than once.
  EXPECT_GT(ring.dropouts(), 0u);
  const std::vector<TimedCommand> log = player.commands();
  ASSERT_EQ(log.size(), script->commands.size() + typed.size());

  // The log, read back and rendered offline.
  Script written = header;
  written.commands = log;
  auto reread = parse_script(script_text(written), program->document.sections);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->commands, log);
  setup.commands = reread->commands;
  auto session = Session::open(*program, setup, pool);
  ASSERT_TRUE(session);
  std::vector<float> rendered;
  std::vector<float> block(2 * 4096);
  while (!session->ended()) {
    const auto made = session->render(block);
    ASSERT_TRUE(made);
    rendered.insert(rendered.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * *made));
  }
  const std::vector<float> heard = samples_of_wav(scratch.path() / "heard.wav");
  ASSERT_EQ(heard.size(), rendered.size());
  EXPECT_TRUE(heard == rendered);
}

TEST(Engine, ACommandTypedBetweenBlocksTakesTheFirstFrameNotYetRendered) {
  // The device has taken nothing: the engine has rendered its first frames
  // and waits for room, so the command is stamped where those frames end,
  // and the log says so.
  const track::SongProgram program =
      render::documents::program("# Songs\n## a\n@tempo 120\n@param x 0\n@layer A\n# Layers\n## A\nhalf 0 0 1\n");
  render::WorkerPool pool(1);
  FrameRing ring(1 << 14);
  auto started = Engine::start(program, SessionSetup{"a", std::nullopt, 0, {}, {}, {}}, ring, pool, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  Engine& player = **started;
  const std::uint64_t rendered = ring.written();
  auto typed = parse_command("set x 1", program.document.sections);
  ASSERT_TRUE(typed);
  player.command(typed->command, typed->at);
  std::vector<float> buffer(2 * 997);
  while (!player.finished()) ring.pull(buffer);
  ASSERT_EQ(player.stop(), std::nullopt);
  EXPECT_EQ(script_text(Script{std::nullopt, std::nullopt, std::nullopt, player.commands()}),
            fmt::format("{} set x 1\n", rendered));
}

}  // namespace
}  // namespace melodrome::live
