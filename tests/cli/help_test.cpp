// Every program of the suite explains itself alike: -h and --help print its
// help (the usage line first) and --version its version on standard output,
// with status 0, whatever else is on the line; a file named like the option
// is still reached through its path.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace melodrome::testing_cli {
namespace {

// Each program is run with four argument lists in one scratch directory: "--help", "-h", an input
// named "missing.track" followed by "--help", and "-h" followed by "--version". The third list
// shows that help is printed with status 0 even when the named input is never read. The fourth
// shows that -h is answered before a later --version.
TEST(Programs, HelpAndVersionAreAnsweredAlike) {
  const struct {
    std::string program;
    std::string usage;  ///< the first line of the help
  } programs[] = {
      {"melodrome",
       "Usage: melodrome <input.track> [output.wav|output.mp3 | --stems [directory]] [--song <name>] "
       "[--set <param>=<value>]... [--snapshot <name>] [--profile <name>] [--loudness] [--normalize <LUFS>]"},
      {"melodrome-check", "Usage: melodrome-check <input.track> [--strict]"},
      {"melodrome-fmt", "Usage: melodrome-fmt [--in-place | --check] [--drop-ignored] [--rewrite-sounds] <file>..."},
      {"melodrome-play",
       "Usage: melodrome-play <input.track> [--render <out.wav|out.mp3>] [--length <time>] [--session <script>] "
       "[--song <name>] [--start <marker|beat>] [--seed <n>] [--profile <name>] [--log <file>] [--record <out.wav>] "
       "[--subtitles-out "
       "<file.vtt>] "
       "[--loudness] [--watch] [--device <name>] [--latency <ms>] [--list-devices] [--trace]"},
      {"melodrome-plot",
       "Usage: melodrome-plot <input.track> [-o <out.png|out.svg>] [--song <name> | --sound <name> |"},
      {"melodrome-sfx",
       "Usage: melodrome-sfx <family> [--seed <n>] [--variations <k>] [--length <seconds>] [--name <name>] "
       "[-o <out.track|out.wav|out.mp3>]"},
  };
  const test_files::ScratchDir dir;
  for (const auto& p : programs) {
    // The executable path joins PROGRAMS_DIR with the program's name, for example PROGRAMS_DIR +
    // "/melodrome-fmt".
    const std::string exe = std::string(PROGRAMS_DIR) + "/" + p.program;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"missing.track", "--help"}, {"-h", "--version"}}) {
      const CliRun run = run_program(exe, args, dir.path());
      EXPECT_EQ(run.status, 0) << p.program << " " << args[0];
      // Only the text before the first newline is compared with usage. When the output has no
      // newline, find returns npos and substr keeps the whole output.
      EXPECT_EQ(run.out.substr(0, run.out.find('\n')), p.usage) << p.program << " " << args[0];
      EXPECT_TRUE(run.out.ends_with("\n")) << p.program;
      // Failure messages name only args[0], so "missing.track" marks the third list.
      EXPECT_EQ(run.err, "") << p.program << " " << args[0];
    }
    // --version alone must print exactly the program's name, a space, its version and one newline.
    const CliRun version = run_program(exe, {"--version"}, dir.path());
    EXPECT_EQ(version.status, 0) << p.program;
    EXPECT_EQ(version.out, p.program + " 0.20.0\n");
    EXPECT_EQ(version.err, "");
  }
}

// The fixture is copied to a file literally named "--help" and passed as "./--help". Because it
// starts with "." rather than "-", it is taken as the input. The run must export it, report that
// on standard error and create out.wav in the scratch directory.
TEST(Programs, AFileNamedLikeTheHelpOptionIsReachedThroughItsPath) {
  const test_files::ScratchDir dir;
  std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "cli" / "ok.track", dir.path() / "--help");
  const CliRun run = run_cli({"./--help", "out.wav"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // The result line puts the input as it was typed, an arrow (U+2192) and the output.
  EXPECT_EQ(run.err, "Exported ./--help \u2192 out.wav\n");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out.wav"));
}

}  // namespace
}  // namespace melodrome::testing_cli
