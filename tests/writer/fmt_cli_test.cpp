// melodrome-fmt end to end: the built program on files in a scratch directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace melodrome::writer {
namespace {

using test_files::read_text;
using testing_cli::CliRun;
using testing_cli::run_cli;

// kUntidy holds the same content as kCanonical laid out differently: no blank line after '#
// Songs', a blank line after '## main', two spaces and '90.0' in the tempo, '@tempo' before
// '@layer', and trailing blank lines. kCanonical is the exact text the formatter prints for it, so
// outputs are compared byte for byte.
constexpr std::string_view kCanonical = "# Songs\n\n## main\n@layer lead\n@tempo 90\n";
constexpr std::string_view kUntidy = "# Songs\n## main\n\n@tempo  90.0\n@layer lead\n\n\n";

// Each test gets its own ScratchDir. Files are named by bare relative names, and the expected
// messages echo those names exactly as given.
class Fmt : public ::testing::Test {
 protected:
  void write(const std::string& name, std::string_view text) {
    // Binary mode writes the newlines of the text unchanged. The temporary stream is flushed and
    // closed at the end of the statement, before any run reads the file.
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) { return read_text(dir_.path() / name); }
  CliRun run(const std::vector<std::string>& args) { return run_cli(args, dir_.path()); }

  test_files::ScratchDir dir_;
};

// Without options the canonical form goes to standard output, nothing goes to standard error, and
// the file on disk keeps its untidy bytes.
TEST_F(Fmt, PrintsTheCanonicalFormOfOneFile) {
  write("song.track", kUntidy);
  const CliRun r = run({"song.track"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kCanonical);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read("song.track"), kUntidy);
}

// --check prints only the names of non-canonical files, one per line, and exits 1 when any is
// listed. The second run shows status 0 and empty output when every file given is canonical.
TEST_F(Fmt, CheckListsTheFilesThatAreNotCanonicalAndChangesNothing) {
  write("tidy.track", kCanonical);
  write("untidy.track", kUntidy);
  CliRun r = run({"--check", "tidy.track", "untidy.track"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "untidy.track\n");
  EXPECT_EQ(read("untidy.track"), kUntidy);
  r = run({"--check", "tidy.track"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// After the rewrite no 'a.track.part' remains beside the file, and a follow-up --check accepts the
// result. An already canonical file in the same run produces no output either.
TEST_F(Fmt, InPlaceRewritesThroughATemporaryFile) {
  write("a.track", kUntidy);
  write("b.track", kCanonical);
  const CliRun r = run({"--in-place", "a.track", "b.track"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(read("a.track"), kCanonical);
  EXPECT_EQ(read("b.track"), kCanonical);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "a.track.part"));
  EXPECT_EQ(run({"--check", "a.track"}).status, 0);
}

// A directory occupying the temporary name makes writing the temporary file fail. The program
// reports that on standard error, exits 1 and leaves the original bytes in place.
TEST_F(Fmt, InPlaceLeavesTheOriginalWhenTheTemporaryFileCannotBeWritten) {
  write("a.track", kUntidy);
  std::filesystem::create_directory(dir_.path() / "a.track.part");
  const CliRun r = run({"--in-place", "a.track"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "a.track: cannot write the temporary file a.track.part\n");
  EXPECT_EQ(read("a.track"), kUntidy);
}

// Every unread line is reported with file name and line number before the summary, and the file is
// untouched. With --drop-ignored the same file is rewritten: 'fast' and the whole '@ 5' line are
// gone, while '@tempo 90 100' keeps the part that is read.
TEST_F(Fmt, RefusesAFileWithIgnoredTextListingItsLinesUnlessToldToDropIt) {
  const std::string text = "# Songs\n## main\n@tempo 90 100 fast\n# Layers\n## lead\n@ 5\nlead 0 0 1\n";
  write("a.track", text);
  CliRun r = run({"--in-place", "a.track"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "a.track: line 3: nothing reads 'fast' at the end of '@tempo 90 100 fast'\n"
            "a.track: line 6: an '@' without a directive word does nothing: '@ 5'\n"
            "a.track: not formatted: nothing reads the text above, and formatting would drop it "
            "(--drop-ignored drops it)\n");
  EXPECT_EQ(read("a.track"), text);

  r = run({"--in-place", "--drop-ignored", "a.track"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("a.track"), "# Songs\n\n## main\n@tempo 90 100\n\n# Layers\n\n## lead\nlead 0 0 1\n");
}

// --rewrite-sounds turns 'name: ...' lines into '## name' blocks: 'sine 1.0' becomes 'sine 1' and
// 'sample "kick.wav"' becomes an '@sample' directive. A line it cannot convert makes the status 1,
// is listed on standard error and stays as written, while the other lines are still converted in
// the printed output.
TEST_F(Fmt, RewritesOneLineSoundsAndListsTheOnesItCannot) {
  write("old.track", "# Sounds\nlead: sine 1.0\nkick: sample \"kick.wav\"\n## pad\nsaw 1\n");
  CliRun r = run({"--rewrite-sounds", "old.track"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "# Sounds\n\n## lead\nsine 1\n\n## kick\n@sample \"kick.wav\"\n\n## pad\nsaw 1\n");

  write("mixed.track", "# Sounds\nlead: sine 1.0 vibrato 5\nbass: triangle 1\n");
  r = run({"--rewrite-sounds", "mixed.track"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mixed.track: line 2: cannot rewrite 'lead: sine 1.0 vibrato 5': 'sine 1.0 vibrato 5' is neither one "
            "harmonic line nor 'sample \"<file>\"' with an optional pitch range\n");
  EXPECT_EQ(r.out, "# Sounds\nlead: sine 1.0 vibrato 5\n\n## bass\ntriangle 1\n");
}

// The table pins status and exact standard error for a parse error, a missing file and each kind
// of bad command line; command-line errors are followed by the usage text. Afterwards, --help must
// exit 0 with the usage on standard output.
TEST_F(Fmt, ReportsFilesItCannotReadOrParseAndWrongArguments) {
  write("bad.track", "# Songs\n## main\n@tempo fast\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"bad.track"}, 1, "bad.track: line 1: invalid number for tempo: 'fast'\n"},
      {{"missing.track"}, 1, "missing.track: import 'missing.track': read error: No such file or directory\n"},
      {{},
       1,
       "melodrome-fmt: no file given\nUsage: melodrome-fmt [--in-place | --check] [--drop-ignored] "
       "[--rewrite-sounds] <file>...\n"},
      {{"a.track", "b.track"},
       1,
       "melodrome-fmt: several files need --in-place or --check; standard output takes one\nUsage: melodrome-fmt "
       "[--in-place | --check] [--drop-ignored] [--rewrite-sounds] <file>...\n"},
      {{"--check", "--in-place", "a.track"},
       1,
       "melodrome-fmt: --in-place and --check exclude each other\nUsage: melodrome-fmt [--in-place | --check] "
       "[--drop-ignored] [--rewrite-sounds] <file>...\n"},
      {{"--fast", "a.track"},
       1,
       "melodrome-fmt: unknown option '--fast'\nUsage: melodrome-fmt [--in-place | --check] [--drop-ignored] "
       "[--rewrite-sounds] <file>...\n"},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    // Streaming the expected message into the failure output shows which table row failed.
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  const CliRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: melodrome-fmt")) << help.out;
  EXPECT_EQ(run({"--version"}).out, "melodrome-fmt 0.20.0\n");
}

}  // namespace
}  // namespace melodrome::writer
