#include "src/track/export/wav_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "failing_close.hpp"

namespace melodrome::exporter {
namespace {

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(WavWriter, OneSecondFileHasTheExtensibleFloatLayout) {
  const auto path = std::filesystem::path(testing::TempDir()) / "one_second.wav";
  std::vector<float> samples(2 * 44100, 0.0f);
  samples[0] = 0.5f;
  samples[1] = -1.25f;
  ASSERT_TRUE(write_wav(samples, path));

  const auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 68u + 352800u);
  const unsigned char expected_header[68] = {
      'R', 'I', 'F', 'F', 0x5C, 0x62, 0x05, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      40, 0, 0, 0, 0xFE, 0xFF, 2, 0, 0x44, 0xAC, 0, 0, 0x20, 0x62, 0x05, 0x00,
      8, 0, 32, 0, 22, 0, 32, 0, 3, 0, 0, 0,
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,
      'd', 'a', 't', 'a', 0x20, 0x62, 0x05, 0x00};
  EXPECT_EQ(std::memcmp(bytes.data(), expected_header, 68), 0);
  EXPECT_EQ(u32_at(bytes, 4), 352860u);
  EXPECT_EQ(u32_at(bytes, 64), 352800u);
  EXPECT_EQ(u32_at(bytes, 68), std::bit_cast<std::uint32_t>(0.5f));
  EXPECT_EQ(u32_at(bytes, 72), std::bit_cast<std::uint32_t>(-1.25f));
}

TEST(WavWriter, EmptyBufferGivesAHeaderOnly) {
  const auto path = std::filesystem::path(testing::TempDir()) / "empty.wav";
  ASSERT_TRUE(write_wav({}, path));
  const auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 68u);
  EXPECT_EQ(u32_at(bytes, 4), 60u);
  EXPECT_EQ(u32_at(bytes, 64), 0u);
}

TEST(WavWriter, AFailingCloseIsAWriteFailure) {
  const auto path = std::filesystem::path(testing::TempDir()) / "unclosed.wav";
  fail_next_close();
  const auto result = write_wav(std::vector<float>(4, 0.0f), path);
  ASSERT_FALSE(result);
  EXPECT_EQ(message(result.error()), "could not write audio data");
}

TEST(WavWriter, MoreThanTheSizeFieldsHoldIsRefusedBeforeAnyFile) {
  const auto path = std::filesystem::path(testing::TempDir()) / "too_long.wav";
  std::filesystem::remove(path);
  // Never read: the length alone is refused.
  const std::vector<float> few(2);
  const std::span<const float> endless(few.data(), 2 * (player::kMaxLayerFrames + 1));
  const auto result = write_wav(endless, path);
  ASSERT_FALSE(result);
  EXPECT_EQ(message(result.error()), "audio is longer than 536870903 frames, the most a WAV file can hold");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WavWriter, MissingDirectoryIsAWriteFailure) {
  const auto path = std::filesystem::path(testing::TempDir()) / "no_such_dir" / "out.wav";
  const auto result = write_wav(std::vector<float>(4, 0.0f), path);
  ASSERT_FALSE(result);
  EXPECT_EQ(message(result.error()), "could not write audio data");
}

}  // namespace
}  // namespace melodrome::exporter

namespace melodrome::exporter {
namespace {

TEST(ExportError, EveryVariantPrintsItsText) {
  const std::pair<ExportError, std::string_view> cases[] = {
      {CreateFile{"Permission denied"}, "could not create output file"},
      {WriteAudio{}, "could not write audio data"},
      {WavTooLong{}, "audio is longer than 536870903 frames, the most a WAV file can hold"},
      {Encoder{}, "mp3 encoder error"},
      {Render{player::UnknownSong{"main"}}, "could not render song: unknown song 'main'"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(message(error), text);
}

}  // namespace
}  // namespace melodrome::exporter
