// Songs played a block at a time: however the blocks are cut and however many
// workers share the layers, every frame is the same as in one whole pass.
#include "src/render/song_stream.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "render_documents.hpp"
#include "render/whole_song.hpp"

namespace melodrome::render {
namespace {

const std::filesystem::path kSampleFiles = std::filesystem::path(FIXTURES_DIR) / "samples";

/// The mix of `song` in blocks of `block` frames, after `prefix` frames in
/// blocks of one frame, on a pool of `workers`.
std::vector<float> mix_in_blocks(const track::SongProgram& program, std::uint64_t block, unsigned workers,
                                 std::uint64_t prefix = 0) {
  WorkerPool pool(workers);
  auto stream = SongStream::open(program, program.entry, program.base_directory, true, pool);
  EXPECT_TRUE(stream) << (stream ? "" : message(stream.error()));
  if (!stream) return {};
  std::vector<float> mix(2 * stream->frames());
  for (std::uint64_t at = 0; at < stream->frames();) {
    const std::uint64_t count = std::min(at < prefix ? 1 : block, stream->frames() - at);
    EXPECT_TRUE(stream->render_mix(std::span(mix).subspan(2 * at, 2 * count)));
    at += count;
  }
  return mix;
}

/// Notes that cross block edges on every part the engine has: voices with
/// releases, a sample at three speeds, a looped layer, echo, reverb with a
/// pre-delay, compressor, filters, tremolo, a crusher, and a muted layer.
constexpr std::string_view kBusySong =
    "# Songs\n## s\n@tempo 150\n@layer pad\n@layer kit\n@layer loop\n@layer quiet\n"
    "# Sounds\n## ramp\n@sample \"ramp.wav\"\n@volume 0.8\n"
    "## bell\nsine 1\nsine@2.01 0.3\n@attack 0.01\n@release 0.2\n@vibrato 5 0.3\n"
    "# Layers\n## pad\n@pan -0.4\n@effect echo 0.11 0.5 0.4\n@effect reverb 0.7 0.6 0.3 0.02\n"
    "bell 0 0 0.3\nbell 0.25 7 0.5 vol-ramp 0.2\nbell 1 12 0.1\nsaw 1.3 -5 0.4\n"
    "## kit\n@effect compressor 0.3 4 0.001 0.05\n@effect lowpass 3000\n@effect tremolo 6 0.5\n"
    "ramp 0 0 1\nramp 0.1 12 1\nramp 0.2 -12 1\nramp 0.7 5 1\nsine 0.5 3 0.2\n"
    "## loop\n@loop 0.9\n@effect bitcrusher 6\n@effect highpass 200\nbell 0 3 0.5\nbell 0.6 4 1\n"
    "## quiet\n@mute true\nsine 0 0 4\n";

TEST(SongStream, BlocksOfAnyLengthAndAnyNumberOfWorkersGiveTheSameMix) {
  std::vector<track::SongProgram> programs;
  programs.push_back(documents::program(kBusySong));
  programs.back().base_directory = kSampleFiles;
  for (const char* example : {"first_light.track", "tidepool.track"}) {
    auto loaded = track::SongProgram::load(std::filesystem::path(SOURCE_DIR) / "examples" / example);
    ASSERT_TRUE(loaded) << example;
    programs.push_back(std::move(*loaded));
  }
  for (const track::SongProgram& program : programs) {
    const auto whole = render_song_stereo_with(program, program.entry, program.base_directory, true);
    ASSERT_TRUE(whole);
    ASSERT_GT(whole->size(), 0u);
    EXPECT_EQ(mix_in_blocks(program, whole->size(), 1), *whole);
    // One-frame blocks over the first tenth of a second; the rest in larger ones.
    EXPECT_EQ(mix_in_blocks(program, 37, 3, 4410), *whole);
    for (const std::uint64_t block : {37u, 512u, 4096u}) {
      EXPECT_EQ(mix_in_blocks(program, block, 2), *whole) << block;
    }
  }
}

TEST(SongStream, ThousandsOfLayersShareAFewWorkers) {
  std::string text = "# Songs\n## s\n";
  std::string layers = "# Layers\n";
  for (int i = 0; i < 2000; ++i) {
    text += "@layer L" + std::to_string(i) + "\n";
    layers += "## L" + std::to_string(i) + "\n@pan " + std::to_string((i % 21 - 10) / 10.0) + "\nsine " +
              std::to_string(i % 40 * 0.05) + " " + std::to_string(i % 24) + " 0.1\n";
  }
  const track::SongProgram program = documents::program(text + layers);
  const std::vector<float> alone = mix_in_blocks(program, 4096, 1);
  ASSERT_GT(alone.size(), 0u);
  EXPECT_EQ(mix_in_blocks(program, block_frames_for(2000), 2), alone);
  EXPECT_EQ(mix_in_blocks(program, 1000, 4), alone);
}

}  // namespace
}  // namespace melodrome::render
