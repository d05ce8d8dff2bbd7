/*
 * Holds stem_file_name and write_stems to the files they make. Each stem is written as a WAV named
 * from its layer's position and name, in an output directory that is created with its parents when
 * missing. An empty stem writes no file but keeps its number. Stems are written in order, and the
 * first failure stops the export while earlier files stay. The returned paths list only the files
 * written.
 */
#include "src/export/stems.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace melodrome::exporter {
namespace {

using test_files::read_bytes;
using test_files::ScratchDir;

namespace fs = std::filesystem;

// Positions under 10 are padded to two digits and larger ones are printed in full. Only '/' and
// '\\' become '-'; dots, spaces and non-ASCII letters stay, so '../a b/é\\' at 12 is '12 ..-a
// b-é-.wav'.
TEST(StemFileName, NumbersFromTwoDigitsAndReplacesSeparators) {
  const struct {
    std::size_t position;
    std::string_view layer;
    std::string_view expected;
  } cases[] = {
      {1, "drums", "01 drums.wav"},
      {2, "bass/sub", "02 bass-sub.wav"},
      {3, "back\\slash", "03 back-slash.wav"},
      {12, "../a b/é\\", "12 ..-a b-é-.wav"},
      {99, "", "99 .wav"},
      {100, "x", "100 x.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(stem_file_name(c.position, c.layer), c.expected) << c.layer;
}

// Lists only the file names found in directory, so a test sees every entry written there and
// nothing else.
std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

// count stereo frames, two floats each, all holding value.
std::vector<float> frames(std::size_t count, float value) { return std::vector<float>(2 * count, value); }

TEST(Stems, EmptyStemsAreSkippedButKeepTheirNumbers) {
  const ScratchDir dir;
  const auto out = dir.path() / "missing" / "parents";
  // Only the empty vector is skipped. All-zero frames still make a file, and so does a level of
  // 1.5.
  const std::vector<std::vector<float>> stems = {frames(10, 1.5f), {}, frames(10, 0.0f)};
  const std::vector<std::string> names = {"drums", "lead", "bass/sub"};

  const auto written = write_stems(stems, names, out);
  ASSERT_TRUE(written) << message(written.error());
  EXPECT_EQ(*written, (std::vector<fs::path>{out / "01 drums.wav", out / "03 bass-sub.wav"}));
  EXPECT_EQ(names_in(out), (std::set<std::string>{"01 drums.wav", "03 bass-sub.wav"}));
  // 68 header bytes plus 10 frames × 2 channels × 4 bytes = 80.
  EXPECT_EQ(fs::file_size(out / "01 drums.wav"), 68u + 80u);
}

TEST(Stems, ExistingDirectoryIsReusedAndOnlyStemNamesAreOverwritten) {
  const ScratchDir dir;
  // notes.txt must keep its 7 bytes. The stale 01 drums.wav must be replaced by 68 + 3 × 8 = 92
  // bytes.
  std::ofstream(dir.path() / "notes.txt") << "keep me";
  std::ofstream(dir.path() / "01 drums.wav") << "an older render";
  const std::vector<std::vector<float>> stems = {frames(3, 0.5f)};
  const std::vector<std::string> names = {"drums"};

  const auto written = write_stems(stems, names, dir.path());
  ASSERT_TRUE(written) << message(written.error());
  EXPECT_EQ(written->size(), 1u);
  EXPECT_EQ(fs::file_size(dir.path() / "01 drums.wav"), 68u + 24u);
  EXPECT_EQ(fs::file_size(dir.path() / "notes.txt"), 7u);
}

// With every stem empty the export still succeeds: no paths are returned, yet the directory is
// made.
TEST(Stems, AllLayersSilentCreatesTheDirectoryAndNoFile) {
  const ScratchDir dir;
  const auto out = dir.path() / "stems";
  const std::vector<std::vector<float>> stems = {{}, {}};
  const std::vector<std::string> names = {"a", "b"};
  const auto written = write_stems(stems, names, out);
  ASSERT_TRUE(written) << message(written.error());
  EXPECT_TRUE(written->empty());
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(names_in(out).empty());
}

TEST(Stems, DirectoryThatCannotBeCreatedIsACreateFailure) {
  const ScratchDir dir;
  const auto file = dir.path() / "plain";
  std::ofstream(file) << "not a directory";
  const std::vector<std::vector<float>> stems = {frames(1, 0.0f)};
  const std::vector<std::string> names = {"a"};
  // A plain file at the output path and a path beneath that file both give CreateFile.
  for (const auto& out : {file, file / "stems"}) {
    const auto written = write_stems(stems, names, out);
    ASSERT_FALSE(written) << out;
    EXPECT_EQ(message(written.error()), "could not create output file") << out;
  }
}

TEST(Stems, StemThatCannotBeWrittenStopsTheExportAndKeepsEarlierFiles) {
  const ScratchDir dir;
  // Here the second stem fails as a write error, not a create error. The first file is complete at
  // 68 + 2 × 8 bytes, and the third is never attempted.
  fs::create_directory(dir.path() / "02 bass.wav");  // a directory where the second stem should go
  const std::vector<std::vector<float>> stems = {frames(2, 0.1f), frames(2, 0.2f), frames(2, 0.3f)};
  const std::vector<std::string> names = {"drums", "bass", "lead"};

  const auto written = write_stems(stems, names, dir.path());
  ASSERT_FALSE(written);
  EXPECT_EQ(message(written.error()), "could not write audio data");
  EXPECT_EQ(fs::file_size(dir.path() / "01 drums.wav"), 68u + 16u);
  EXPECT_FALSE(fs::exists(dir.path() / "03 lead.wav"));
}

}  // namespace
}  // namespace melodrome::exporter
