// The driver end to end: arguments it refuses before reading anything, and
// the one "Loading" line of every document that cannot be loaded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_cli.hpp"

namespace melodrome::testing_cli {
namespace {

// Every failing case runs with this folder as its working directory, so the relative names in the
// cases resolve inside it.
const std::filesystem::path kFixtures = std::filesystem::path(FIXTURES_DIR) / "cli";

// One refused invocation: args are passed to melodrome as given, and err is the expected standard
// error without its final newline.
struct Case {
  std::vector<std::string> args;
  std::string err;
};

// Each case must exit 1, print exactly err and one newline on standard error, and print nothing on
// standard output. So every refusal is a single line.
void expect_failures(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const CliRun run = run_cli(c.args, kFixtures);
    // The joined arguments, each followed by a space, only label failures; for example
    // {"song.track", "out"} becomes "song.track out ".
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(run.status, 1) << joined;
    EXPECT_EQ(run.err, c.err + "\n") << joined;
    EXPECT_EQ(run.out, "") << joined;
  }
}

// No arguments, or only --stems flags, print the usage line. The remaining outputs are refused for
// their names alone. "out.MP3" shows the extension check distinguishes case, "dir.wav/out" is
// judged by its last component, and ".wav" is a bare extension with no name before it.
TEST(Cli, RefusesArgumentsBeforeReadingAnyFile) {
  const std::string usage =
      "Usage: melodrome <input.track> [output.wav|output.mp3 | --stems [directory]] [--song <name>] "
      "[--set <param>=<value>]... [--snapshot <name>] [--profile <name>] [--loudness] [--normalize <LUFS>]";
  // The same message covers a missing extension, an empty one, an unknown one and one that is not
  // valid UTF-8.
  const std::string unsupported = "Unsupported output format; use .wav, .mp3, or --stems";
  expect_failures({
      {{}, usage},
      {{"--stems"}, usage},
      {{"--stems", "--stems"}, usage},
      // The input does not exist: the format is refused before it is read.
      {{"song.track", "out.MP3"}, unsupported},
      {{"song.track", "out"}, unsupported},
      {{"song.track", "out."}, unsupported},
      {{"song.track", ".wav"}, unsupported},
      {{"song.track", "dir.wav/out"}, unsupported},
      {{"song.track", "out.\xff"}, unsupported},
  });
}

// Each load failure is "Loading <argument>: " followed by the cause. The cause may be an import
// read error, a failure inside a nested import given with its path and two line prefixes, a parse
// error with its line, or a stray line quoted in full.
TEST(Cli, EveryLoadingFailureIsOneLine) {
  // This shared suffix follows the quoted directive in both the '@title' case and the bare '@'
  // case.
  const std::string stray_directive =
      "outside a song block does nothing: only '@import' is a document-level directive, a song header belongs "
      "in a '## <name>' block under '# Songs'";
  expect_failures({
      {{"missing.track"}, "Loading missing.track: import 'missing.track': read error: No such file or directory"},
      {{"music"}, "Loading music: import 'music': read error: Is a directory"},
      {{"binary.track"}, "Loading binary.track: import 'binary.track': read error: stream did not contain valid UTF-8"},
      {{"\xff\xfe.track"}, "Loading \xff\xfe.track: import '\xff\xfe.track': read error: No such file or directory"},
      {{"music/entry.track"},
       "Loading music/entry.track: in import music/parts/deeper/bad.track: line 5: line 2: invalid number for "
       "pitch: 'x'"},
      {{"bad_song.track"}, "Loading bad_song.track: line 1: invalid number for tempo: 'fast'"},
      {{"bad_sound.track"}, "Loading bad_sound.track: line 7: line 2: attack needs a duration"},
      {{"prelude_directive.track"}, "Loading prelude_directive.track: line 3: '@title' " + stray_directive},
      {{"lone_at.track"}, "Loading lone_at.track: line 1: '@' " + stray_directive},
      {{"stray_sound_line.track"},
       "Loading stray_sound_line.track: 'lead: sine 1.0' sits before the first block of '# Sounds', where nothing "
       "reads it: the pre-0.20 one-line sound syntax was replaced by a '## lead' block, one harmonic per line and "
       "every setting as its own '@' directive"},
      {{"stray_spaced_line.track"},
       "Loading stray_spaced_line.track: 'my lead: sine' sits before the first block of '# Sounds', where nothing "
       "reads it: move it into a '## <name>' block under '# Sounds'"},
      {{"stray_songs_line.track"},
       "Loading stray_songs_line.track: 'tempo 120' sits before the first block of '# Songs', where nothing reads "
       "it: move it into a '## <name>' block under '# Songs'"},
      {{"no_song.track"}, "Loading no_song.track: line 0: the entry document defines no song"},
      {{"https://x.org/song.track"},
       "Loading https://x.org/song.track: import download 'https://x.org/song.track': the 'online' feature is "
       "disabled"},
      // Missing files, URLs and a directory are skipped; the std: import is
      // reported once every other import was merged.
      {{"std_import.track"},
       "Loading std_import.track: import 'std:drums': read error: unknown std import (enable the "
       "'std-instruments' feature)"},
  });
}

// self.track imports itself three times. The run must still succeed and print only the usual
// result line.
TEST(Cli, ADocumentImportingItselfLoadsOnce) {
  // It names itself three ways (as written, through its folder, under an
  // alias); each import of it is skipped and the song renders.
  const test_files::ScratchDir dir;
  // The output path points into the scratch directory, so nothing is written into the fixtures
  // folder that serves as the working directory.
  const std::string out = (dir.path() / "self.wav").string();
  const CliRun run = run_cli({"self.track", out}, kFixtures);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Exported self.track \u2192 " + out + "\n");
}

}  // namespace
}  // namespace melodrome::testing_cli
