// Sounds made of sample files, end to end: where their files are found, what
// a file that cannot be played prints, and that nothing else is printed.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace melodrome::testing_cli {
namespace {

const std::filesystem::path kCliFixtures = std::filesystem::path(FIXTURES_DIR) / "cli";

// sample_at reads the index-th 32-bit little-endian word after a 68-byte header and reinterprets
// its bits as a float; index 2, for example, starts at byte 68 + 8 = 76.
float sample_at(const std::string& wav, std::size_t index) {
  return std::bit_cast<float>(test_files::little_endian(wav, 68 + 4 * index));
}

TEST(CliSamples, RelativePathsStartAtTheEntryDocumentsFolderAbsolutePathsAsWritten) {
  const test_files::ScratchDir dir;
  // The imported kit names its files from the entry document's folder.
  const auto relative = dir.path() / "relative.wav";
  // The entry document sits in sampled/, and it is run from the fixtures folder.
  const CliRun imported = run_cli({"sampled/entry.track", relative.string()}, kCliFixtures);
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.err, "Exported sampled/entry.track \u2192 " + relative.string() + "\n");
  const std::string wav = read_text(relative);
  // The check requires more than 8 * 22050 bytes after the header, which is 22050 frames of two
  // 4-byte samples.
  ASSERT_GT(wav.size(), 68u + 8 * 22050);
  // The float comparison is exact, so any change in how the sample's gain is applied shows here.
  EXPECT_EQ(sample_at(wav, 2), 0.70710677f * 0.125f);  // frame 1 of the ramp, on the left

  // weakly_canonical yields an absolute path to the samples folder, which the generated document
  // then quotes.
  const auto samples = std::filesystem::weakly_canonical(std::filesystem::path(FIXTURES_DIR) / "samples");
  const auto document = dir.path() / "absolute.track";
  // The generated document plays ramp at beat 0 and tone at beat 1, with tone at volume 0.5, and
  // names both files by their absolute paths.
  std::ofstream(document) << "# Songs\n## main\n@tempo 120\n@layer A\n# Sounds\n## ramp\n@sample \""
                          << (samples / "ramp.wav").string() << "\"\n## tone\n@sample \""
                          << (samples / "tone_s16.wav").string()
                          << "\"\n@volume 0.5\n# Layers\n## A\nramp 0 0 1\ntone 1 0 1\n";
  const auto absolute = dir.path() / "absolute.wav";
  // Running from "/" leaves only the absolute paths to find the samples. The render must then
  // match the imported kit's render byte for byte.
  EXPECT_EQ(run_cli({document.string(), absolute.string()}, "/").status, 0);
  EXPECT_EQ(read_text(absolute), wav);
}

TEST(CliSamples, FilesThatCannotBePlayedFailTheExportWithTheirPath) {
  const test_files::ScratchDir dir;
  const auto out = (dir.path() / "out.wav").string();
  const struct {
    std::string input;
    std::string err;
  } cases[] = {
      {"sampled/missing.track", "could not open audio file 'sampled/nowhere.wav': No such file or directory"},
      {"sampled/not_audio.track",
       "could not decode audio file 'sampled/../../samples/not_audio.wav': Invalid data found when processing input"},
  };
  for (const auto& c : cases) {
    const CliRun run = run_cli({c.input, out}, kCliFixtures);
    EXPECT_EQ(run.status, 1) << c.input;
    // Sample failures surface while exporting, after the "could not render song: " prefix, and not
    // while loading.
    EXPECT_EQ(run.err, "Exporting " + out + ": could not render song: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
    // A failed export leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace melodrome::testing_cli
