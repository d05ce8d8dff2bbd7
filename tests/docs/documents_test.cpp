// Every complete document of the tutorial and the guide, and every example,
// loads, makes a sound and stays below full scale: what the documentation
// shows cannot drift away from what the program does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "test_files.hpp"
#include "src/render/song_stream.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::render {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = SOURCE_DIR;

/// The lines of each fenced block (between ``` lines) of a Markdown file.
std::vector<std::vector<std::string>> fenced_blocks(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::vector<std::string>> blocks;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("```")) {
      inside = !inside;
      if (inside) blocks.emplace_back();
    } else if (inside) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

/// A complete document has a song and layers; other blocks are fragments
/// or shell commands.
bool is_document(const std::vector<std::string>& block) {
  return std::ranges::find(block, "# Songs") != block.end() && std::ranges::find(block, "# Layers") != block.end();
}

/// The loudest sample of the entry song's mix over its first `seconds`
/// (the whole song when 0), and how many frames were rendered.
struct Level {
  float peak = 0.0f;
  std::uint64_t frames = 0;
};

std::expected<Level, std::string> level_of(const track::SongProgram& program, double seconds) {
  WorkerPool pool(2);
  auto stream = SongStream::open(program, program.entry, program.base_directory, true, pool);
  if (!stream) return std::unexpected(message(stream.error()));
  Level level;
  level.frames = stream->frames();
  if (seconds > 0) level.frames = std::min<std::uint64_t>(level.frames, std::uint64_t(seconds * 44100));
  std::vector<float> block(2 * 16384);
  for (std::uint64_t at = 0; at < level.frames;) {
    const std::uint64_t count = std::min<std::uint64_t>(16384, level.frames - at);
    const std::span<float> out(block.data(), 2 * count);
    if (auto rendered = stream->render_mix(out); !rendered) return std::unexpected(message(rendered.error()));
    for (float v : out) level.peak = std::max(level.peak, std::abs(v));
    at += count;
  }
  return level;
}

/// Loads `file` and renders it: it must load, sound and stay below full scale.
void expect_renders(const fs::path& file, const std::string& what) {
  SCOPED_TRACE(what);
  const auto program = track::SongProgram::load(file);
  ASSERT_TRUE(program) << text::message(program.error());
  const auto level = level_of(*program, RENDER_SECONDS);
  ASSERT_TRUE(level) << level.error();
  EXPECT_GT(level->frames, 0u);
  EXPECT_GE(level->peak, 0.01f) << "silent";
  EXPECT_LT(level->peak, 1.0f) << "reaches full scale";
}

/// Writes each complete document of a Markdown file into `dir` and renders
/// it there; returns how many there were.
int render_documents_of(const fs::path& markdown, const fs::path& dir) {
  int count = 0;
  for (const auto& block : fenced_blocks(markdown)) {
    if (!is_document(block)) continue;
    ++count;
    const fs::path file = dir / (markdown.stem().string() + "-" + std::to_string(count) + ".track");
    std::ofstream(file) << joined(block);
    const auto name = std::ranges::find_if(block, [](const std::string& line) { return line.starts_with("## "); });
    expect_renders(file, markdown.filename().string() + ", document " + std::to_string(count) + ", " +
                             (name == block.end() ? std::string("no block") : *name));
  }
  return count;
}

TEST(Documentation, EveryDocumentOfTheTutorialAndTheGuideRenders) {
  test_files::ScratchDir dir;
  // The tutorial's sample lesson plays the kit copied beside the document,
  // and its last lesson imports what its melodrome-sfx commands write.
  fs::create_directory_symlink(kSource / "examples" / "samples", dir.path() / "samples");
  for (const auto& block : fenced_blocks(kSource / "docs" / "tutorial.md")) {
    for (const auto& line : block) {
      if (!line.starts_with("melodrome-sfx ") || !line.contains(".track")) continue;
      std::istringstream words(line.substr(line.find(' ')));
      std::vector<std::string> args;
      for (std::string word; words >> word;) args.push_back(word);
      const auto run = testing_cli::run_cli(args, dir.path());
      EXPECT_EQ(run.status, 0) << line << "\n" << run.err;
    }
  }
  // At least as many as they hold today, so a change in their layout that
  // hides the documents from this test fails it.
  EXPECT_GE(render_documents_of(kSource / "docs" / "tutorial.md", dir.path()), 11);
  EXPECT_GE(render_documents_of(kSource / "docs" / "language.md", dir.path()), 2);
}

TEST(Documentation, EveryExampleRenders) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(kSource / "examples")) {
    if (entry.path().extension() != ".track") continue;
    ++count;
    expect_renders(entry.path(), entry.path().filename().string());
  }
  EXPECT_GE(count, 7);
}

}  // namespace
}  // namespace melodrome::render
