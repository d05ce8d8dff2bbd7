// The level of a mix over time: peak and RMS per window, rendered a block at
// a time, against the whole mix worked out at once.
#include "src/render/level_envelope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render_documents.hpp"

namespace melodrome::render {
namespace {

/// One second of "dc" (1.0 on every frame), a second of silence, a second
/// of "half" (0.5): centred, so each side carries kCentre times that.
constexpr std::string_view kSong =
    "# Songs\n## s\n@tempo 60\n@layer a\n"
    "# Layers\n## a\ndc 0 0 1\nhalf 2 0 1\n";

std::vector<Level> levels_of(const track::SongProgram& program, std::uint64_t window) {
  WorkerPool pool(2);
  auto stream = SongStream::open(program, program.entry, program.base_directory, true, pool);
  EXPECT_TRUE(stream) << (stream ? "" : message(stream.error()));
  if (!stream) return {};
  auto levels = level_envelope(*stream, window);
  EXPECT_TRUE(levels) << (levels ? "" : message(levels.error()));
  EXPECT_EQ(stream->position(), stream->frames());
  return levels ? *levels : std::vector<Level>{};
}

TEST(LevelEnvelope, OneWindowPerSecondShowsNoteSilenceNote) {
  const auto program = documents::program(kSong);
  const auto levels = levels_of(program, 44100);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_FLOAT_EQ(levels[0].peak, documents::kCentre);
  EXPECT_FLOAT_EQ(levels[0].rms, documents::kCentre);
  EXPECT_EQ(levels[1], (Level{0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(levels[2].peak, 0.5f * documents::kCentre);
  EXPECT_FLOAT_EQ(levels[2].rms, 0.5f * documents::kCentre);
}

TEST(LevelEnvelope, WindowsThatCutTheNotesMatchTheWholeMix) {
  const auto program = documents::program(kSong);
  WorkerPool pool(1);
  auto stream = SongStream::open(program, program.entry, program.base_directory, true, pool);
  ASSERT_TRUE(stream);
  std::vector<float> mix(2 * stream->frames());
  ASSERT_TRUE(stream->render_mix(mix));

  // 30000 does not divide 132300: the last window is short.
  for (const std::uint64_t window : {std::uint64_t{30000}, std::uint64_t{7}, std::uint64_t{200000}}) {
    const auto levels = levels_of(program, window);
    const std::uint64_t frames = mix.size() / 2;
    ASSERT_EQ(levels.size(), (frames + window - 1) / window) << window;
    for (std::size_t k = 0; k < levels.size(); k += std::max<std::size_t>(levels.size() / 7, 1)) {
      const std::size_t from = 2 * k * window;
      const std::size_t to = std::min<std::size_t>(2 * (k + 1) * window, mix.size());
      float peak = 0.0f;
      double squares = 0.0;
      for (std::size_t i = from; i < to; ++i) {
        peak = std::max(peak, std::fabs(mix[i]));
        squares += static_cast<double>(mix[i]) * static_cast<double>(mix[i]);
      }
      EXPECT_EQ(levels[k].peak, peak) << window << " " << k;
      EXPECT_FLOAT_EQ(levels[k].rms, static_cast<float>(std::sqrt(squares / static_cast<double>(to - from))))
          << window << " " << k;
    }
  }
}

TEST(LevelEnvelope, AStudioTailIsMeasuredToWhereItIsFoundQuiet) {
  // The studio stream's end is a bound until the reverb's tail is found
  // quiet; the windows stop there, the last one short, none past it.
  const auto program = documents::program(
      "# Songs\n## s\n@tempo 60\n@layer a\n# Layers\n## a\n@effect reverb 0.5 1.5 0.4\nhalf 0 0 0.25\n");
  WorkerPool pool(1);
  auto stream = SongStream::open(program, program.entry, program.base_directory, true, pool, song::Profile::Studio);
  ASSERT_TRUE(stream);
  ASSERT_FALSE(stream->ends_known());
  const std::uint64_t window = 4410;
  const auto levels = level_envelope(*stream, window);
  ASSERT_TRUE(levels);
  EXPECT_TRUE(stream->ends_known());
  EXPECT_EQ(stream->position(), stream->frames());
  EXPECT_GT(stream->frames(), std::uint64_t{11025});  // rings past the note
  EXPECT_EQ(levels->size(), (stream->frames() + window - 1) / window);
  EXPECT_GT(levels->at(3).peak, 0.0f);  // the tail, after the note's quarter second
}

TEST(LevelEnvelope, ASilentSongHasNoWindows) {
  const auto program = documents::program("# Songs\n## s\n@layer a\n# Layers\n## a\n");
  EXPECT_TRUE(levels_of(program, 100).empty());
}

}  // namespace
}  // namespace melodrome::render
