// The writers take a song in blocks as the engine renders it: however the
// blocks are cut, the file has the same bytes as one written whole.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "src/export/exports.hpp"
#include "src/export/mp3.hpp"
#include "src/export/wav_writer.hpp"
#include "failing_close.hpp"
#include "test_files.hpp"

namespace melodrome::exporter {
namespace {

using test_files::read_bytes;
using test_files::ScratchDir;

/// A second of a chord with a swell, every value different.
std::vector<float> chord() {
  std::vector<float> mix(2 * 44100);
  for (std::size_t f = 0; f < mix.size() / 2; ++f) {
    const float t = static_cast<float>(f) / 44100.0f;
    const float swell = std::min(1.0f, t);
    mix[2 * f] = 0.3f * swell * std::sin(6.2831855f * 220.0f * t);
    mix[2 * f + 1] = 0.3f * swell * std::sin(6.2831855f * 277.18f * t);
  }
  return mix;
}

TEST(ExportBlocks, WavAndMp3BytesDoNotDependOnTheBlocks) {
  const ScratchDir dir;
  const std::vector<float> mix = chord();
  const auto whole_wav = dir.path() / "whole.wav";
  const auto whole_mp3 = dir.path() / "whole.mp3";
  ASSERT_TRUE(write_wav(mix, whole_wav));
  ASSERT_TRUE(write_mp3(mix, whole_mp3));
  for (const std::size_t block : {1u, 37u, 512u, 4096u}) {
    const auto wav = dir.path() / "blocks.wav";
    const auto mp3 = dir.path() / "blocks.mp3";
    auto file = WavFile::create(wav, mix.size() / 2);
    auto encoder = Mp3Encoder::create();
    ASSERT_TRUE(file && encoder);
    for (std::size_t at = 0; at < mix.size(); at += 2 * block) {
      const std::span part = std::span(mix).subspan(at, std::min(2 * block, mix.size() - at));
      ASSERT_TRUE(file->write(part));
      ASSERT_TRUE(encoder->encode(part));
    }
    ASSERT_TRUE(file->finish());
    ASSERT_TRUE(encoder->finish(mp3));
    EXPECT_EQ(read_bytes(wav), read_bytes(whole_wav)) << block;
    EXPECT_EQ(read_bytes(mp3), read_bytes(whole_mp3)) << block;
  }
}

TEST(ExportBlocks, AFileIsOnlyPutInPlaceWhole) {
  const ScratchDir dir;
  const auto path = dir.path() / "song.wav";
  const std::vector<float> earlier(8, 0.25f);
  ASSERT_TRUE(write_wav(earlier, path));
  const auto before = read_bytes(path);
  {
    // Fewer frames than announced: the earlier file stays, and no part file.
    auto file = WavFile::create(path, 10);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::vector<float>(6, 0.5f)));
    const auto finished = file->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(message(finished.error()), "could not write audio data");
  }
  {
    // Abandoned halfway, as when rendering fails.
    auto file = WavFile::create(path, 10);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::vector<float>(6, 0.5f)));
  }
  {
    // Every frame written, and the close fails (a full disk can say so only then);
    // last, so that no later export clears a part file it left.
    auto file = WavFile::create(path, 3);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::vector<float>(6, 0.5f)));
    fail_next_close();
    const auto finished = file->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(message(finished.error()), "could not write audio data");
  }
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A side of the pipe that throws ends the export instead of leaving the
// other side waiting for ever: memory running out is a failure with its
// message, anything else reaches the caller.
TEST(ExportBlocks, APipeSideThatThrowsEndsTheExport) {
  struct Case {
    const char* what;
    int throw_in_render_at;  // the block whose render throws, or -1
    int throw_in_take_at;    // the block whose take throws, or -1
    bool out_of_memory;
  };
  const Case cases[] = {
      {"render runs out of memory", 2, -1, true},
      {"take runs out of memory", -1, 2, true},
      {"render throws", 2, -1, false},
      {"take throws", -1, 2, false},
      {"the first render runs out of memory", 0, -1, true},
  };
  for (const Case& c : cases) {
    int rendered = 0;
    int taken = 0;
    const auto throw_one = [&] {
      if (c.out_of_memory) throw std::bad_alloc();
      throw std::runtime_error("broken");
    };
    const RenderBlock render = [&](std::span<float> block) -> std::expected<std::size_t, ExportError> {
      if (rendered++ == c.throw_in_render_at) throw_one();
      std::fill(block.begin(), block.end(), 0.5f);
      return rendered < 100 ? block.size() / 2 : 0;
    };
    const Take take = [&](std::span<const float>) -> Written {
      if (taken++ == c.throw_in_take_at) throw_one();
      return {};
    };
    if (c.out_of_memory) {
      const Written written = pipe_blocks(64, render, take);
      ASSERT_FALSE(written) << c.what;
      EXPECT_EQ(message(written.error()), "could not render song: not enough memory to render the song") << c.what;
    } else {
      EXPECT_THROW((void)pipe_blocks(64, render, take), std::runtime_error) << c.what;
    }
    EXPECT_LT(rendered, 100) << c.what;
  }
}

}  // namespace
}  // namespace melodrome::exporter
