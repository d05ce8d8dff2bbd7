#include "src/export/mp3.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "export/mp3_frames.hpp"
#include "test_files.hpp"

namespace melodrome::exporter {
namespace {

using test_files::read_bytes;
using test_files::ScratchDir;

namespace fs = std::filesystem;

TEST(Pcm16, ScalesBy32767ClampsAndTruncates) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::pair<float, std::int16_t> cases[] = {
      {0.0f, 0},           {1.0f, 32767},     {-1.0f, -32767},     {0.99999f, 32766},
      {-0.99999f, -32766}, {0.5f, 16383},     {-0.5f, -16383},     {1.5f, 32767},
      {-1.5f, -32768},     {kInf, 32767},     {-kInf, -32768},     {std::nanf(""), 0},
      {-std::nanf(""), 0}, {1.5f / 32767, 1}, {-1.5f / 32767, -1}, {1e30f, 32767}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(to_pcm16(x), expected) << "input: " << x;
}

TEST(Mp3, EmptyMixWritesOnlyTheFlushedFramesAndPrintsNothing) {
  const ScratchDir dir;
  const auto path = dir.path() / "silent.mp3";
  testing::internal::CaptureStderr();
  const auto result = write_mp3({}, path);
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << message(result.error());
  EXPECT_EQ(printed, "");

  const auto bytes = read_bytes(path);
  EXPECT_GT(bytes.size(), 0u);
  EXPECT_LE(bytes.size(), 7200u);  // all the flush can return
  EXPECT_TRUE(has_frame_sync(bytes));
}

// An MP3 comes into being only once encoded, so a place where it cannot be
// created (a missing folder, or a folder already standing at its path) fails
// then, as not creating it, and leaves nothing behind.
TEST(Mp3, AnOutputThatCannotBeCreatedFailsAfterEncodingAndLeavesNoFile) {
  const ScratchDir dir;
  fs::create_directory(dir.path() / "taken.mp3");
  for (const fs::path& path : {dir.path() / "no_such_dir" / "out.mp3", dir.path() / "taken.mp3"}) {
    const auto result = write_mp3(std::vector<float>(2 * 1000, 0.25f), path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(message(result.error()), "could not create output file") << path;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "no_such_dir"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken.mp3"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace melodrome::exporter
