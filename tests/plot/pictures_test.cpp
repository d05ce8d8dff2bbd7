// Pictures drawn by melodrome-plot and the plot library: every example as a
// song, a sound, a wave and a tuning in both formats; where a note lands; the
// messages of what cannot be drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "render/render_documents.hpp"
#include "src/plot/leak_suppressions.hpp"
#include "src/plot/plot.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::plot {
namespace {

using test_files::read_text;
using testing_cli::run_cli;

const std::filesystem::path kExamples = std::filesystem::path(SOURCE_DIR) / "examples";

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

/// The PNG's width and height from its header chunk, after its signature.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR") return {0, 0};
  return {big_endian(png, 16), big_endian(png, 20)};
}

/// Whether every element of the SVG closes in order and the root is one svg.
bool svg_well_formed(const std::string& svg) {
  if (!svg.starts_with("<?xml")) return false;
  std::vector<std::string> open;
  std::size_t roots = 0;
  const std::regex tag(R"(<(/?)([a-z]+)[^>]*?(/?)>)");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2];
    if ((*it)[1] == "/") {
      if (open.empty() || open.back() != name) return false;
      open.pop_back();
    } else if ((*it)[3] != "/") {
      if (open.empty() && name == "svg") ++roots;
      open.push_back(name);
    }
  }
  return open.empty() && roots == 1;
}

struct Kind {
  std::vector<std::string> args;
  std::string label;
};

TEST(Pictures, EveryExampleDrawsEveryKindInBothFormats) {
  const test_files::ScratchDir scratch;
  const auto& dir = scratch.path();
  struct Example {
    std::string file;
    std::string sound;
    std::string wave;
    std::string tuning;
  };
  for (const Example& example : {Example{"first_light.track", "lead", "glass", "just"},
                                 Example{"tidepool.track", "bell", "bellwave", "nineteen"}}) {
    const std::string input = (kExamples / example.file).string();
    const auto program = track::SongProgram::load(input);
    ASSERT_TRUE(program);
    const song::Song& song = *program->document.sections.songs.find(program->entry);
    for (const Kind& kind : {Kind{{}, "song"}, Kind{{"--sound", example.sound}, "sound"},
                             Kind{{"--wave", example.wave}, "wave"}, Kind{{"--tuning", example.tuning}, "tuning"}}) {
      for (const std::string format : {"png", "svg"}) {
        const std::string what = example.file + " " + kind.label + " " + format;
        const auto out = dir / (kind.label + "." + format);
        std::vector<std::string> args{input, "-o", out.string(), "--width", "900"};
        args.insert(args.end(), kind.args.begin(), kind.args.end());
        // Each example draws over the picture of the one before.
        const bool replacing = std::filesystem::exists(out);
        const auto run = run_cli(args, dir);
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_EQ(run.err, "Drew " + input + " \u2192 " + out.string() +
                               (replacing ? " (replacing the picture there)" : "") + "\n")
            << what;
        const std::string bytes = read_text(out);
        if (format == "png") {
          const auto [width, height] = png_size(bytes);
          EXPECT_EQ(width, 900u) << what;
          EXPECT_GT(height, 200u) << what;
          continue;
        }
        EXPECT_TRUE(svg_well_formed(bytes)) << what;
        EXPECT_NE(bytes.find("width=\"900\""), std::string::npos) << what;
        if (kind.label != "song") continue;
        // Every layer (these examples play them all) and every marker by name.
        for (const std::string& layer : song.layers) {
          EXPECT_NE(bytes.find(">" + layer + "</text>"), std::string::npos) << what << " " << layer;
        }
        for (const song::Marker& marker : song.markers) {
          EXPECT_NE(bytes.find(">" + marker.name + "</text>"), std::string::npos) << what << " " << marker.name;
        }
        // The same picture twice is the same file.
        EXPECT_EQ(run_cli(args, dir).status, 0);
        EXPECT_EQ(read_text(out), bytes) << what;
      }
    }
  }
}

/// The rects of the SVG filled with `colour`, as x, y, width, height.
std::vector<std::array<double, 4>> rects_filled(const std::string& svg, const std::string& colour) {
  std::vector<std::array<double, 4>> found;
  const std::regex rect(R"re(<rect x="([-0-9.]+)" y="([-0-9.]+)" width="([-0-9.]+)" height="([-0-9.]+)" fill=")re" +
                        colour + "\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
    found.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return found;
}

TEST(Pictures, ANoteLandsAtItsBeatAndPitch) {
  // At 60 bpm a beat is a second; "dc" has no release, so the mix ends with
  // the song at 4 s and the timeline runs from 0 to 4 s.
  const auto program =
      render::documents::program("# Songs\n## s\n@tempo 60\n@layer a\n# Layers\n## a\ndc 0 0 1\ndc 2 12 2\n");
  render::WorkerPool pool(1);
  const auto svg = song_picture(program, "s", {Format::Svg, 1000}, pool);
  ASSERT_TRUE(svg) << message(svg.error());
  // The plot runs from x 190 (after the labels) to 984 (before the margin).
  const auto lanes = rects_filled(*svg, "#f6f7f9");
  ASSERT_EQ(lanes.size(), 2u);  // the lane and the level panel
  const auto notes = rects_filled(*svg, "#2961b8");
  ASSERT_EQ(notes.size(), 2u);
  const auto& low = notes[0];
  const auto& high = notes[1];
  EXPECT_NEAR(low[0], 190.0, 0.01);
  EXPECT_NEAR(low[2], 794.0 / 4, 0.01);
  EXPECT_NEAR(high[0], 190.0 + 794.0 / 2, 0.01);
  EXPECT_NEAR(high[2], 794.0 / 2, 0.01);
  // Pitch 12 at the lane's top, pitch 0 at its foot, both inside it.
  const auto& lane = lanes[0];
  EXPECT_LT(high[1], low[1]);
  EXPECT_LT(high[1] - lane[1], 10.0);
  EXPECT_LT(lane[1] + lane[3] - (low[1] + low[3]), 14.0);
  EXPECT_GE(high[1], lane[1]);
  EXPECT_LE(low[1] + low[3], lane[1] + lane[3]);

  // A song of one note: its bar from beat 1 to 3 of 3, in the lane's middle.
  const auto lone = render::documents::program("# Songs\n## s\n@tempo 60\n@layer a\n# Layers\n## a\ndc 1 5 2\n");
  const auto one = song_picture(lone, "s", {Format::Svg, 1000}, pool);
  ASSERT_TRUE(one) << message(one.error());
  const auto bars = rects_filled(*one, "#2961b8");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NEAR(bars[0][0], 190.0 + 794.0 / 3, 0.01);
  EXPECT_NEAR(bars[0][2], 794.0 * 2 / 3, 0.01);
  const auto lone_lane = rects_filled(*one, "#f6f7f9")[0];
  EXPECT_NEAR(bars[0][1] + bars[0][3] / 2, lone_lane[1] + 5 + (58.0 - 12) / 2, 0.01);
}

TEST(Pictures, WhatCannotBeDrawnIsOneWholeLine) {
  const test_files::ScratchDir scratch;
  const auto& dir = scratch.path();
  const std::string input = (kExamples / "first_light.track").string();
  const std::string out = (dir / "x.png").string();
  const std::string usage_line =
      "Usage: melodrome-plot <input.track> [-o <out.png|out.svg>] [--song <name> | --sound <name> |\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{input, "-o", out, "--song", "nope"}, "Drawing " + out + ": unknown song 'nope'\n"},
      {{input, "-o", out, "--sound", "nope"}, "Drawing " + out + ": unknown sound 'nope'\n"},
      {{input, "-o", out, "--wave", "nope"}, "Drawing " + out + ": unknown wave 'nope'\n"},
      {{input, "-o", out, "--tuning", "nope"}, "Drawing " + out + ": unknown tuning 'nope'\n"},
      {{"missing.track", "-o", out},
       "Loading missing.track: import 'missing.track': read error: No such file or directory\n"},
      {{input, "-o", (dir / "no-such-dir" / "x.png").string()},
       "Drawing " + (dir / "no-such-dir" / "x.png").string() + ": could not write '" +
           (dir / "no-such-dir" / "x.png").string() + "': No such file or directory\n"},
      {{input, "--width", "12"},
       "melodrome-plot: invalid width '12': a whole number of pixels from 400 to 16000\n" + usage_line},
      {{input, "--width", "800px"},
       "melodrome-plot: invalid width '800px': a whole number of pixels from 400 to 16000\n" + usage_line},
      {{input, "--width"}, "melodrome-plot: --width needs a number of pixels\n" + usage_line},
      {{input, "-o", "x.pdf"}, "melodrome-plot: the output must end in .png or .svg: 'x.pdf'\n" + usage_line},
      {{input, "--sound", "a", "--wave", "b"},
       "melodrome-plot: choose one of --song, --sound, --wave and --tuning\n" + usage_line},
      {{input, "--tuning"}, "melodrome-plot: --tuning needs a name\n" + usage_line},
      {{input, "--colour"}, "melodrome-plot: unknown option '--colour'\n" + usage_line},
      {{input, input}, "melodrome-plot: one input file only; '" + input + "' is a second\n" + usage_line},
      {{}, "melodrome-plot: no input file given\n" + usage_line},
  };
  for (const Case& c : cases) {
    const auto run = run_cli(c.args, dir);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(out)) << c.err;
  }
  const auto help = run_cli({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(usage_line)) << help.out;
}

}  // namespace
}  // namespace melodrome::plot
