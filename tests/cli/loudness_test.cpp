// --loudness and --normalize end to end: the figures printed against the
// ffmpeg command's own meter on the same file, the gain a normalized studio
// render gets, and the options' refusals, each as whole lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace melodrome::testing_cli {
namespace {

namespace fs = std::filesystem;

/// Integrated loudness, loudness range and true peak, as printed to a tenth.
struct Figures {
  double integrated = 0.0;
  double range = 0.0;
  double peak = 0.0;
};

/// A scratch folder holding the fixture, a few seconds of loud chords, a
/// quiet note and a middle one, as "loud.track".
struct Scratch : test_files::ScratchDir {
  Scratch() { fs::copy_file(fs::path(FIXTURES_DIR) / "cli" / "loudness.track", path() / "loud.track"); }
};

bool have_ffmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

/// What the ffmpeg command's EBU R128 meter says of `file` in its summary.
Figures ffmpeg_figures(const fs::path& file) {
  const CliRun run = run_program(
      "ffmpeg", {"-nostats", "-hide_banner", "-i", file.string(), "-af", "ebur128=peak=true", "-f", "null", "-"},
      file.parent_path());
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string summary = run.err.substr(run.err.rfind("Summary:"));
  const auto value = [&](const std::string& label) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(summary, m, std::regex(label + R"(:\s+(-?[0-9.]+|-inf))"))) << summary;
    return m[1] == "-inf" ? -std::numeric_limits<double>::infinity() : std::stod(m[1]);
  };
  return {value("I"), value("LRA"), value("Peak")};
}

/// The figures of a whole "Loudness {file}: ..." line; the test fails when
/// the line is not exactly of that form.
Figures printed_figures(const std::string& line, const std::string& file) {
  std::smatch m;
  const std::regex form("Loudness " + file +
                        R"(: (-?[0-9]+\.[0-9]) LUFS, range ([0-9]+\.[0-9]) LU, true peak (-?[0-9]+\.[0-9]) dBTP)");
  if (!std::regex_match(line, m, form)) {
    ADD_FAILURE() << "not a loudness line for " << file << ": '" << line << "'";
    return {};
  }
  return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
}

/// The lines of what a program printed, without their newlines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Both meters round to a tenth; 1e-9 keeps a difference of one tenth a tenth.
constexpr double kSlack = 1e-9;

TEST(CliLoudness, TheFiguresOfWhatWasWrittenAgreeWithFfmpegsMeter) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Scratch scratch;
  for (const std::string profile : {"exact", "studio"}) {
    const CliRun run = run_cli({"loud.track", "--loudness", "out.wav", "--profile", profile}, scratch.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0], "Exported loud.track \u2192 out.wav");
    const Figures ours = printed_figures(lines[1], "out.wav");
    const Figures theirs = ffmpeg_figures(scratch.path() / "out.wav");
    EXPECT_NEAR(ours.integrated, theirs.integrated, 0.1 + kSlack) << profile;
    EXPECT_NEAR(ours.range, theirs.range, 0.5 + kSlack) << profile;
    EXPECT_NEAR(ours.peak, theirs.peak, 0.3 + kSlack) << profile;

    // An MP3 file is measured by the 16-bit samples it encodes: the mix's
    // figures, whatever the encoder then drops.
    const CliRun mp3 = run_cli({"loud.track", "out.mp3", "--profile", profile, "--loudness"}, scratch.path());
    ASSERT_EQ(mp3.status, 0) << mp3.err;
    const auto mp3_lines = lines_of(mp3.err);
    ASSERT_EQ(mp3_lines.size(), 2u) << mp3.err;
    const Figures encoded = printed_figures(mp3_lines[1], "out.mp3");
    EXPECT_NEAR(encoded.integrated, ours.integrated, 0.1 + kSlack) << profile;
    EXPECT_NEAR(encoded.range, ours.range, 0.1 + kSlack) << profile;
    EXPECT_NEAR(encoded.peak, ours.peak, 0.1 + kSlack) << profile;
  }
}

TEST(CliLoudness, StemsAreMeasuredEachInItsOwnFile) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Scratch scratch;
  std::ofstream(scratch.path() / "two.track") << "# Songs\n## main\n@layer a\n@layer quiet\n@layer b\n"
                                                 "# Layers\n## a\nsaw 0 0 8\n## quiet\n## b\nsine 0 7 8 volume 0.3\n";
  const CliRun run = run_cli({"--loudness", "two.track", "--stems", "parts"}, scratch.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 4u) << run.err;
  EXPECT_EQ(lines[0], "2 stems");
  EXPECT_EQ(lines[1], "Exported two.track \u2192 parts");
  // The empty layer keeps its number and has no file, so no figures.
  for (const auto& [line, stem] : {std::pair{lines[2], "01 a.wav"}, std::pair{lines[3], "03 b.wav"}}) {
    const Figures ours = printed_figures(line, std::string("parts/") + stem);
    const Figures theirs = ffmpeg_figures(scratch.path() / "parts" / stem);
    EXPECT_NEAR(ours.integrated, theirs.integrated, 0.1 + kSlack) << stem;
    EXPECT_NEAR(ours.peak, theirs.peak, 0.3 + kSlack) << stem;
  }
}

TEST(CliLoudness, NormalizingReachesTheTargetOrStopsAtTheTruePeakCeiling) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Scratch scratch;
  const std::regex result(
      R"(Exported loud\.track → out\.wav, gain \+([0-9]+\.[0-9]) dB to (-?[0-9]+\.[0-9]) LUFS( \(true peak held at -1 dBTP\))?)");
  const struct {
    std::string target;
    bool held;  ///< the ceiling, not the target, sets the gain
  } cases[] = {{"-16", false}, {"-3", true}};
  for (const auto& c : cases) {
    const CliRun run =
        run_cli({"loud.track", "out.wav", "--normalize", c.target, "--profile", "studio"}, scratch.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, result)) << lines[0];
    EXPECT_EQ(m[3].matched, c.held) << lines[0];
    const Figures written = ffmpeg_figures(scratch.path() / "out.wav");
    EXPECT_NEAR(std::stod(m[2]), written.integrated, 0.1 + kSlack) << c.target;
    if (c.held) {
      EXPECT_LT(written.integrated, std::stod(c.target)) << c.target;
      EXPECT_NEAR(written.peak, -1.0, 0.3) << c.target;
    } else {
      EXPECT_NEAR(written.integrated, std::stod(c.target), 0.2) << c.target;
      EXPECT_LT(written.peak, -1.0) << c.target;
    }
  }
}

TEST(CliLoudness, NormalizingIsRefusedWhereItCannotApply) {
  const Scratch scratch;
  const fs::path& dir = scratch.path();
  std::ofstream(dir / "own_studio.track") << "# Meta\n@profile studio\n" << test_files::read_text(dir / "loud.track");
  std::ofstream(dir / "silent.track") << "# Songs\n## main\n@layer a\n# Layers\n## a\nsaw 0 0 8 volume 0\n";
  const std::string needs_studio =
      "--normalize needs the studio profile (add --profile studio): the exact profile keeps every song as it has "
      "always sounded";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"loud.track", "out.wav", "--normalize", "loud"},
       "invalid number for --normalize: 'loud' (LUFS, from -70 up to 0)"},
      {{"loud.track", "out.wav", "--normalize", "3"}, "invalid number for --normalize: '3' (LUFS, from -70 up to 0)"},
      {{"loud.track", "out.wav", "--normalize", "-71"},
       "invalid number for --normalize: '-71' (LUFS, from -70 up to 0)"},
      {{"loud.track", "out.wav", "--normalize"}, "--normalize needs a value"},
      {{"loud.track", "--stems", "out.wav", "--normalize", "-16", "--profile", "studio"},
       "--normalize brings one mix to a loudness: it does not go with --stems"},
      {{"loud.track", "out.wav", "--normalize", "-16"}, needs_studio},
      {{"--normalize", "-16", "own_studio.track", "out.wav", "--profile", "exact"}, needs_studio},
      {{"silent.track", "out.wav", "--profile", "studio", "--normalize", "-16"},
       "Exporting out.wav: the mix is silent or below -70 LUFS: there is no loudness to normalize"},
  };
  for (const auto& c : cases) {
    const CliRun run = run_cli(c.args, dir);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.err;
  }
  // The document's own studio profile is enough.
  const CliRun own = run_cli({"own_studio.track", "out.wav", "--normalize", "-20"}, dir);
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_TRUE(own.err.starts_with("Exported own_studio.track \u2192 out.wav, gain ")) << own.err;
}

}  // namespace
}  // namespace melodrome::testing_cli
