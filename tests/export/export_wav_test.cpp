// Exporting whole songs as WAV files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "render/render_documents.hpp"
#include "src/export/exports.hpp"
#include "test_files.hpp"

namespace melodrome::exporter {
namespace {

using test_files::little_endian;
using test_files::read_bytes;
using test_files::ScratchDir;

namespace fs = std::filesystem;
namespace documents = render::documents;

TEST(ExportWav, OneSecondSongFillsTheDataChunkExactly) {
  const ScratchDir dir;
  const auto program =
      documents::program("# Songs\n## s\n@layer A\n@layer B\n# Layers\n## A\nhalf 0 0 2\n## B\n@mute true\ndc 0 0 8\n");
  const auto out = dir.path() / "song.wav";
  const auto exported = export_wav(program, "s", std::nullopt, out);
  ASSERT_TRUE(exported) << message(exported.error());

  const auto bytes = read_bytes(out);
  // 68 header bytes, then 352800 data bytes, which is 44100 frames times two channels times 4-byte
  // float samples.
  ASSERT_EQ(bytes.size(), 68u + 352800u);
  // The RIFF size at byte 4 counts everything after the first 8 bytes: 68 + 352800 - 8 = 352860.
  EXPECT_EQ(little_endian(bytes, 4), 352860u);
  EXPECT_EQ(little_endian(bytes, 64), 352800u);
  // Samples are stored as raw 32-bit floats, so the expected word is the bit pattern of kCentre *
  // 0.5; both the first and the last sample must carry it.
  const std::uint32_t sample = std::bit_cast<std::uint32_t>(documents::kCentre * 0.5f);
  EXPECT_EQ(little_endian(bytes, 68), sample);
  EXPECT_EQ(little_endian(bytes, bytes.size() - 4), sample);
}

// One case has an output directory that does not exist and one has an unknown sound; each must
// fail with its own message and leave no file at the target path.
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
  const auto bytes = read_bytes(out);
  ASSERT_EQ(bytes.size(), 68u);
  // With no data, the RIFF size is just the header less its first 8 bytes: 68 - 8 = 60.
  EXPECT_EQ(little_endian(bytes, 4), 60u);
  EXPECT_EQ(little_endian(bytes, 64), 0u);
}

TEST(ExportWav, StudioTailsMakeTheFileAndEveryStemAsLongAsTheLongestTail) {
  const ScratchDir dir;
  const auto program = documents::program(
      "# Songs\n## s\n@layer wet\n@layer dry\n# Layers\n## wet\n@effect reverb 0.6 0.7 0.4\nsaw 0 0 0.4\n"
      "## dry\nsine 0 12 0.8\n");
  // Checks that both size fields agree with the real file length, then turns the data bytes into
  // frames at 8 bytes each.
  const auto frames_of = [](const fs::path& path) {
    const auto bytes = read_bytes(path);
    EXPECT_EQ(little_endian(bytes, 4), bytes.size() - 8) << path;
    EXPECT_EQ(little_endian(bytes, 64), bytes.size() - 68) << path;
    return (bytes.size() - 68) / 8;
  };
  ASSERT_TRUE(export_wav(program, "s", std::nullopt, dir.path() / "exact.wav"));
  ASSERT_TRUE(export_wav(program, "s", std::nullopt, dir.path() / "studio.wav", {}, song::Profile::Studio));
  const auto stems = export_stems(program, "s", std::nullopt, dir.path() / "stems", {}, song::Profile::Studio);
  ASSERT_TRUE(stems) << message(stems.error());
  // The dry layer is the longer one in the exact profile (0.4 s); the wet
  // layer's tail outlasts it in studio, and the dry stem is made as long.
  EXPECT_EQ(frames_of(dir.path() / "exact.wav"), 17640u);
  const std::size_t studio = frames_of(dir.path() / "studio.wav");
  // Studio must run more than 0.1 s (4410 frames) past the exact length, so the reverb tail really
  // lengthens the file.
  EXPECT_GT(studio, 17640u + 4410u);
  ASSERT_EQ(stems->size(), 2u);
  // Each stem, the dry one included, has exactly the studio file's frame count.
  for (const fs::path& stem : *stems) EXPECT_EQ(frames_of(stem), studio) << stem;
}

}  // namespace
}  // namespace melodrome::exporter
