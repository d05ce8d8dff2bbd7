// The driver end to end on a small document: where the output goes, in
// which form, and what it prints.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace melodrome::testing_cli {
namespace {

/// A scratch copy of the fixture documents, so outputs land in a fresh place.
struct ScratchCopy : test_files::ScratchDir {
  // The fixture is copied twice: as song.track, and as sub/.track, a file name that is nothing but
  // an extension.
  ScratchCopy() {
    std::filesystem::create_directories(path() / "sub");
    std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "cli" / "ok.track", path() / "song.track");
    std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "cli" / "ok.track", path() / "sub" / ".track");
  }
};

// A lone input writes beside itself with .wav in place of .track. A second positional names the
// output, and later ones are ignored. --stems, before or after the input, writes a folder of
// numbered per-layer files named after the input, or after the given output even when that ends in
// .wav. For sub/.track, .wav is appended rather than substituted.
TEST(Cli, OutputPathAndKindFollowTheArguments) {
  const struct {
    std::vector<std::string> args;
    std::string written;  ///< the file or directory that must exist afterwards
    std::string err;
  } cases[] = {
      {{"song.track"}, "song.wav", "Exported song.track \u2192 song.wav\n"},
      {{"song.track", "a.wav", "b.wav"}, "a.wav", "Exported song.track \u2192 a.wav\n"},
      {{"sub/.track"}, "sub/.track.wav", "Exported sub/.track \u2192 sub/.track.wav\n"},
      {{"song.track", "--stems"}, "song.stems/01 lead.wav", "1 stems\nExported song.track \u2192 song.stems\n"},
      {{"--stems", "song.track"}, "song.stems/01 lead.wav", "1 stems\nExported song.track \u2192 song.stems\n"},
      {{"song.track", "--stems", "out.wav"}, "out.wav/01 lead.wav", "1 stems\nExported song.track \u2192 out.wav\n"},
      {{"song.track", "out.mp3"}, "out.mp3", "Exported song.track \u2192 out.mp3\n"},
  };
  // A fresh copy per case, so an output left by an earlier case cannot satisfy the existence
  // check.
  for (const auto& c : cases) {
    const ScratchCopy scratch;
    const auto& dir = scratch.path();
    const CliRun run = run_cli(c.args, dir);
    EXPECT_EQ(run.status, 0) << c.written;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::filesystem::exists(dir / c.written)) << c.written;
  }
}

// An output folder that does not exist fails at writing, with status 1. Render failures name the
// output too and leave no file behind.
TEST(Cli, ExportFailuresNameTheOutput) {
  const ScratchCopy scratch;
  const auto& dir = scratch.path();
  const CliRun run = run_cli({"song.track", "missing/out.wav"}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Exporting missing/out.wav: could not write audio data\n");

  const std::filesystem::path fixtures = std::filesystem::path(FIXTURES_DIR) / "cli";
  const std::pair<std::string, std::string> render_failures[] = {
      {"unknown_sound.track", "could not render song: unknown sound 'nope'"},
      {"unknown_layer.track", "could not render song: unknown layer 'a'"},
      // A note at beat 10^9 fails at once instead of asking for terabytes.
      {"far_note.track",
       "could not render song: layer 'far' is longer than 536870903 frames, the most a WAV file can hold"},
  };
  for (const auto& [input, reason] : render_failures) {
    const auto output = dir / "never.wav";
    // The output is given as a full path, and the message repeats it as given.
    const CliRun failed = run_cli({(fixtures / input).string(), output.string()}, dir);
    EXPECT_EQ(failed.status, 1) << input;
    EXPECT_EQ(failed.err, "Exporting " + output.string() + ": " + reason + "\n");
    EXPECT_FALSE(std::filesystem::exists(output)) << input;
  }
}

/// The bytes of a file.
std::string bytes(const std::filesystem::path& path) {
  // Read in binary so two WAV files compare byte for byte.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Only the profile changes the rendered bytes. The command line's --profile overrides the
// document's own choice, and with neither the render is exact.
TEST(Cli, TheCommandLineProfileWinsOverTheDocumentsOwn) {
  const test_files::ScratchDir scratch;
  const auto& dir = scratch.path();
  const std::filesystem::path fixtures = std::filesystem::path(FIXTURES_DIR) / "cli";
  std::filesystem::copy_file(fixtures / "studio.track", dir / "studio.track");
  // The same document without its Meta section: exact unless told.
  std::string plain = bytes(fixtures / "studio.track");
  // Cuts everything before "# Songs", which drops the Meta section that makes studio.track render
  // as studio.
  plain = plain.substr(plain.find("# Songs"));
  std::ofstream(dir / "plain.track") << plain;

  const struct {
    std::vector<std::string> args;
    std::string output;
    bool studio;
  } cases[] = {
      {{"plain.track", "plain_default.wav"}, "plain_default.wav", false},
      {{"--profile", "exact", "plain.track", "plain_exact.wav"}, "plain_exact.wav", false},
      {{"plain.track", "plain_studio.wav", "--profile", "studio"}, "plain_studio.wav", true},
      {{"studio.track", "own.wav"}, "own.wav", true},
      {{"studio.track", "--profile", "exact", "told_exact.wav"}, "told_exact.wav", false},
  };
  for (const auto& c : cases) {
    const CliRun run = run_cli(c.args, dir);
    EXPECT_EQ(run.status, 0) << c.output;
    // The input is args[2] when the command starts with "--profile exact", and args[0] otherwise.
    EXPECT_EQ(run.err, "Exported " + c.args[c.args[0] == "--profile" ? 2 : 0] + " \u2192 " + c.output + "\n");
  }
  const std::string exact = bytes(dir / "plain_default.wav");
  const std::string studio = bytes(dir / "plain_studio.wav");
  // The two profiles must differ on this document, or the checks below would prove nothing.
  EXPECT_NE(exact, studio);
  for (const auto& c : cases) {
    // The Meta section changes no frame: only the profile does.
    EXPECT_EQ(bytes(dir / c.output) == studio, c.studio) << c.output;
    EXPECT_EQ(bytes(dir / c.output) == exact, !c.studio) << c.output;
  }
}

// A missing or unknown profile value is refused on the command line, and one in a document is
// reported with its line; every case exits 1 and writes no out.wav.
TEST(Cli, AnUnknownProfileIsRefusedWithWhereItStands) {
  const test_files::ScratchDir scratch;
  const std::filesystem::path fixtures = std::filesystem::path(FIXTURES_DIR) / "cli";
  const std::string input = (fixtures / "bad_profile.track").string();
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"song.track", "--profile"}, "--profile needs a value"},
      {{"song.track", "--profile", "loud"}, "unknown profile 'loud' (expected exact or studio)"},
      {{input, "out.wav"}, "Loading " + input + ": line 3: unknown profile 'loud' (expected exact or studio)"},
  };
  for (const auto& c : cases) {
    const CliRun run = run_cli(c.args, scratch.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out.wav"));
  }
}

}  // namespace
}  // namespace melodrome::testing_cli
