/*
 * Runs the melodrome-sfx command line through run_cli in a scratch directory and checks its exit
 * status, standard output and standard error. What it prints or writes as a track is compared byte
 * for byte with what generate makes from the same options, and a written file is then handed to
 * the formatter's --check. Audio outputs also leave their .track document beside the audio file.
 * Refusals must be one line on standard error, followed by the usage text only for argument
 * errors, with nothing on standard output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "src/sfx/generators.hpp"
#include "test_files.hpp"

namespace melodrome::sfx {
namespace {

using test_files::read_text;
using testing_cli::run_cli;
using testing_cli::shell_quote;

TEST(SfxCli, PrintsTheDocumentAndWritesTrackFilesTheFormatterAccepts) {
  test_files::ScratchDir dir;
  const auto printed = run_cli({"laser", "--seed", "9"}, dir.path());
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ(printed.err, "");
  // Without -o the document goes to standard output; it matches generate with seed 9, one
  // variation, no length and no name, so those are the defaults when the options are absent.
  EXPECT_EQ(printed.out, *generate({Family::Laser, 9, 1, std::nullopt, ""}));

  // Options may come before the family: seed 3 still applies, and the file matches generate with 2
  // variations and 4 seconds.
  const auto written =
      run_cli({"--seed", "3", "rain", "--variations", "2", "--length", "4", "-o", "r.track"}, dir.path());
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(read_text(dir.path() / "r.track"), *generate({Family::Rain, 3, 2, 4.0f, ""}));
  // Both paths are shell-quoted because the command runs through std::system; status 0 means the
  // formatter accepts the written file.
  const std::string check = shell_quote(FMT_EXE) + " --check " + shell_quote((dir.path() / "r.track").string());
  EXPECT_EQ(std::system(check.c_str()), 0);
}

/// An audio output renders each variation with the export, beside the
/// document it came from.
TEST(SfxCli, AudioOutputsRenderEveryVariation) {
  test_files::ScratchDir dir;
  const auto one = run_cli({"blip", "-o", "b.wav", "--length", "0.1"}, dir.path());
  EXPECT_EQ(one.status, 0) << one.err;
  // The document is written to b.track beside b.wav, and the export line goes to standard error,
  // leaving standard output empty.
  EXPECT_EQ(one.err, "Exported blip \u2192 b.wav\n");
  EXPECT_EQ(read_text(dir.path() / "b.track"), *generate({Family::Blip, 1, 1, 0.1f, ""}));
  // A 68-byte header and 4410 stereo frames of 32-bit floats.
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "b.wav"), 68u + 4410u * 8u);

  const auto two = run_cli({"hit", "--seed", "7", "--variations", "2", "--name", "thud", "-o", "h.mp3"}, dir.path());
  EXPECT_EQ(two.status, 0) << two.err;
  // Two variations from seed 7 are named by their seeds, 7 and 8, both in the song name and in the
  // file name.
  EXPECT_EQ(two.err, "Exported thud_7 \u2192 h_7.mp3\nExported thud_8 \u2192 h_8.mp3\n");
  EXPECT_GT(std::filesystem::file_size(dir.path() / "h_7.mp3"), 0u);
  EXPECT_GT(std::filesystem::file_size(dir.path() / "h_8.mp3"), 0u);

  // The same document again may stand beside its audio.
  EXPECT_EQ(run_cli({"blip", "-o", "b.wav", "--length", "0.1"}, dir.path()).status, 0);
}

TEST(SfxCli, RefusalsAreWholeLines) {
  constexpr const char* kUsage =
      "Usage: melodrome-sfx <family> [--seed <n>] [--variations <k>] [--length <seconds>] [--name <name>] "
      "[-o <out.track|out.wav|out.mp3>]\n";
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
    bool usage;
  };
  // usage is true for mistakes in the arguments themselves, which repeat the usage text; it is
  // false for refusals met later, which print their one line only.
  const Case cases[] = {
      {{}, "melodrome-sfx: no family given", true},
      {{"thunder"}, "melodrome-sfx: unknown family 'thunder' (see --help)", true},
      {{"rain", "wind"}, "melodrome-sfx: one family only, got 'rain' and 'wind'", true},
      {{"rain", "--loud"}, "melodrome-sfx: unknown option '--loud'", true},
      {{"rain", "--seed"}, "melodrome-sfx: --seed needs a value", true},
      {{"rain", "--seed", "-1"},
       "melodrome-sfx: invalid number for --seed: '-1' (a whole number up to 4294967295)",
       true},
      {{"rain", "--variations", "4294967296"},
       "melodrome-sfx: invalid number for --variations: '4294967296' (a whole number up to 4294967295)",
       true},
      {{"rain", "--length", "1,5"}, "melodrome-sfx: invalid number for --length: '1,5'", true},
      {{"rain", "-o", "rain.ogg"}, "melodrome-sfx: unsupported output 'rain.ogg' (use .track, .wav or .mp3)", true},
      {{"jump", "--length", "0"}, "melodrome-sfx: a jump lasts from 0.05 to 10 seconds, not 0", false},
      {{"jump", "-o", "missing/dir/j.wav"}, "Writing missing/dir/j.track: cannot write the file", false},
      {{"jump", "-o", "mine.wav"},
       "Writing mine.track: the file exists and holds another document (choose another output name, or write the "
       "document alone with -o mine.track to replace it)",
       false},
  };
  test_files::ScratchDir dir;
  // The last case needs an existing mine.track holding a different document.
  std::ofstream(dir.path() / "mine.track") << "# Songs\n## mine\n@layer a\n";
  for (const auto& c : cases) {
    const auto run = run_cli(c.args, dir.path());
    EXPECT_EQ(run.status, 1) << c.first_line;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.first_line + "\n" + (c.usage ? kUsage : ""));
  }
  // After the refusal the existing document is unchanged and no audio file was written.
  EXPECT_EQ(read_text(dir.path() / "mine.track"), "# Songs\n## mine\n@layer a\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "mine.wav"));
}

TEST(SfxCli, HelpListsEveryFamilyAndVersionPrintsOneLine) {
  test_files::ScratchDir dir;
  const auto help = run_cli({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  for (const auto& family : families()) {
    // Each family name must start an indented line, and each summary must end a line.
    EXPECT_NE(help.out.find("\n  " + std::string(family.name) + " "), std::string::npos) << family.name;
    EXPECT_NE(help.out.find(std::string(family.summary) + "\n"), std::string::npos) << family.name;
  }
  const auto version = run_cli({"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "melodrome-sfx 0.20.0\n");
}

}  // namespace
}  // namespace melodrome::sfx
