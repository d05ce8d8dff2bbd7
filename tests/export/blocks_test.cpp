// The writers take a song in blocks as the engine renders it: however the
// blocks are cut, the file has the same bytes as one written whole.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/export/mp3.hpp"
#include "src/export/wav_writer.hpp"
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
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace melodrome::exporter
