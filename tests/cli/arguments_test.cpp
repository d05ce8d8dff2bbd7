// The driver end to end on a small document: where the output goes, in
// which form, and what it prints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace melodrome::testing_cli {
namespace {

/// A scratch copy of the fixture documents, so outputs land in a fresh place.
struct ScratchCopy : test_files::ScratchDir {
  ScratchCopy() {
    std::filesystem::create_directories(path() / "sub");
    std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "cli" / "ok.track", path() / "song.track");
    std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "cli" / "ok.track", path() / "sub" / ".track");
  }
};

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
    const CliRun failed = run_cli({(fixtures / input).string(), output.string()}, dir);
    EXPECT_EQ(failed.status, 1) << input;
    EXPECT_EQ(failed.err, "Exporting " + output.string() + ": " + reason + "\n");
    EXPECT_FALSE(std::filesystem::exists(output)) << input;
  }
}

}  // namespace
}  // namespace melodrome::testing_cli
