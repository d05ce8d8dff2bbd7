// Exporting whole songs as WAV files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "player/render_documents.hpp"
#include "scratch_dir.hpp"
#include "src/track/export/exports.hpp"

namespace melodrome::exporter {
namespace {

namespace fs = std::filesystem;
namespace documents = player::documents;

std::uint32_t u32_at(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(ExportWav, OneSecondSongFillsTheDataChunkExactly) {
  const ScratchDir dir;
  const auto program =
      documents::program("# Songs\n## s\n@layer A\n@layer B\n# Layers\n## A\nhalf 0 0 2\n## B\n@mute true\ndc 0 0 8\n");
  const auto out = dir.path() / "song.wav";
  const auto exported = export_wav(program, "s", std::nullopt, out);
  ASSERT_TRUE(exported) << message(exported.error());

  const auto bytes = read_file_bytes(out);
  ASSERT_EQ(bytes.size(), 68u + 352800u);
  EXPECT_EQ(u32_at(bytes, 4), 352860u);
  EXPECT_EQ(u32_at(bytes, 64), 352800u);
  const std::uint32_t sample = std::bit_cast<std::uint32_t>(documents::kCentre * 0.5f);
  EXPECT_EQ(u32_at(bytes, 68), sample);
  EXPECT_EQ(u32_at(bytes, bytes.size() - 4), sample);
}

TEST(ExportWav, FailuresWriteNothingUsable) {
  const ScratchDir dir;
  const struct {
    std::string_view text;
    fs::path out;
    std::string_view error;
  } cases[] = {
      {"# Songs\n## s\n@layer A\n# Layers\n## A\ndc 0 0 1\n", dir.path() / "missing" / "song.wav",
       "could not write audio data"},
      {"# Songs\n## s\n@layer A\n# Layers\n## A\nx 0 0 1\n", dir.path() / "unrendered.wav",
       "could not render song: unknown sound 'x'"},
  };
  for (const auto& c : cases) {
    const auto exported = export_wav(documents::program(c.text), "s", std::nullopt, c.out);
    ASSERT_FALSE(exported) << c.out;
    EXPECT_EQ(message(exported.error()), c.error);
    EXPECT_FALSE(fs::exists(c.out)) << c.out;
  }
}

TEST(ExportWav, AllMutedSongIsAHeaderOnly) {
  const ScratchDir dir;
  const auto program = documents::program("# Songs\n## s\n@layer A\n# Layers\n## A\n@mute true\ndc 0 0 1\n");
  const auto out = dir.path() / "silent.wav";
  ASSERT_TRUE(export_wav(program, "s", std::nullopt, out));
  const auto bytes = read_file_bytes(out);
  ASSERT_EQ(bytes.size(), 68u);
  EXPECT_EQ(u32_at(bytes, 4), 60u);
  EXPECT_EQ(u32_at(bytes, 64), 0u);
}

}  // namespace
}  // namespace melodrome::exporter
