/*
 * Checks write_wav's header and samples byte for byte, and the header-only file it writes for an
 * empty buffer. Also checks the error it gives for a failing close, for a length its size fields
 * cannot hold, and for a missing folder, then the text each ExportError variant prints.
 * fail_next_close arms the fclose wrapper that these tests are linked with.
 */
#include "src/export/wav_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "failing_close.hpp"
#include "test_files.hpp"

namespace melodrome::exporter {
namespace {

using test_files::little_endian;
using test_files::read_bytes;

TEST(WavWriter, OneSecondFileHasTheExtensibleFloatLayout) {
  const test_files::ScratchDir dir;
  const auto path = dir.path() / "one_second.wav";
  // One second of stereo is 2 × 44100 floats, which makes 352800 data bytes after the 68-byte
  // header.
  std::vector<float> samples(2 * 44100, 0.0f);
  samples[0] = 0.5f;
  samples[1] = -1.25f;
  ASSERT_TRUE(write_wav(samples, path));

  const auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 68u + 352800u);
  // Compared whole, so any change to the header's layout fails here.
  const unsigned char expected_header[68] = {
      'R',  'I',  'F',  'F',  0x5C, 0x62, 0x05, 0x00, 'W',  'A', 'V',  'E',  'f',  'm',  't',  ' ',  40,
      0,    0,    0,    0xFE, 0xFF, 2,    0,    0x44, 0xAC, 0,   0,    0x20, 0x62, 0x05, 0x00, 8,    0,
      32,   0,    22,   0,    32,   0,    3,    0,    0,    0,   0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
      0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71, 'd', 'a',  't',  'a',  0x20, 0x62, 0x05, 0x00};
  EXPECT_EQ(std::memcmp(bytes.data(), expected_header, 68), 0);
  // The RIFF size counts everything after its own field: 68 + 352800 − 8 = 352860. The data size
  // at offset 64 counts only the sample bytes.
  EXPECT_EQ(little_endian(bytes, 4), 352860u);
  EXPECT_EQ(little_endian(bytes, 64), 352800u);
  // Samples are stored as their float bits, without clamping, so -1.25 keeps its value.
  EXPECT_EQ(little_endian(bytes, 68), std::bit_cast<std::uint32_t>(0.5f));
  EXPECT_EQ(little_endian(bytes, 72), std::bit_cast<std::uint32_t>(-1.25f));
}

TEST(WavWriter, EmptyBufferGivesAHeaderOnly) {
  const test_files::ScratchDir dir;
  const auto path = dir.path() / "empty.wav";
  ASSERT_TRUE(write_wav({}, path));
  const auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 68u);
  // With no samples the RIFF size is 68 − 8 = 60.
  EXPECT_EQ(little_endian(bytes, 4), 60u);
  EXPECT_EQ(little_endian(bytes, 64), 0u);
}

TEST(WavWriter, AFailingCloseIsAWriteFailure) {
  const test_files::ScratchDir dir;
  const auto path = dir.path() / "unclosed.wav";
  // Armed just before the write, so the close of this file is the one that fails. The data has
  // been written, yet the result is WriteAudio.
  fail_next_close();
  const auto result = write_wav(std::vector<float>(4, 0.0f), path);
  ASSERT_FALSE(result);
  EXPECT_EQ(message(result.error()), "could not write audio data");
}

TEST(WavWriter, MoreThanTheSizeFieldsHoldIsRefusedBeforeAnyFile) {
  const test_files::ScratchDir dir;
  const auto path = dir.path() / "too_long.wav";
  std::filesystem::remove(path);
  // Never read: the length alone is refused.
  const std::vector<float> few(2);
  // The span claims one frame more than render::kMaxLayerFrames over a two-float buffer. The
  // length must be refused before any sample is read or any file is opened, as the final exists
  // check confirms.
  const std::span<const float> endless(few.data(), 2 * (render::kMaxLayerFrames + 1));
  const auto result = write_wav(endless, path);
  ASSERT_FALSE(result);
  EXPECT_EQ(message(result.error()), "audio is longer than 536870903 frames, the most a WAV file can hold");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WavWriter, MissingDirectoryIsAWriteFailure) {
  const test_files::ScratchDir dir;
  const auto path = dir.path() / "no_such_dir" / "out.wav";
  // A missing folder is a write failure here, whereas write_mp3 reports the same case as a create
  // failure.
  const auto result = write_wav(std::vector<float>(4, 0.0f), path);
  ASSERT_FALSE(result);
  EXPECT_EQ(message(result.error()), "could not write audio data");
}

}  // namespace
}  // namespace melodrome::exporter

namespace melodrome::exporter {
namespace {

// Render puts the renderer's own message after its prefix.
TEST(ExportError, EveryVariantPrintsItsText) {
  const std::pair<ExportError, std::string_view> cases[] = {
      {CreateFile{"Permission denied"}, "could not create output file"},
      {WriteAudio{}, "could not write audio data"},
      {WavTooLong{}, "audio is longer than 536870903 frames, the most a WAV file can hold"},
      {Encoder{}, "mp3 encoder error"},
      {Render{render::UnknownSong{"main"}}, "could not render song: unknown song 'main'"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(message(error), text);
}

}  // namespace
}  // namespace melodrome::exporter
