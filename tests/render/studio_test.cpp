// The studio profile's mix: the same frames however it is cut into blocks,
// no offset left by uneven waves, and no peak between samples above full
// scale when the final soft clip acts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render_documents.hpp"
#include "src/render/song_stream.hpp"

namespace melodrome::render {
namespace {

/// The mix of the program in blocks of `block` frames on `workers` threads.
std::vector<float> mix(const track::SongProgram& program, song::Profile profile, std::uint64_t block = 4096,
                       unsigned workers = 2) {
  WorkerPool pool(workers);
  auto stream = SongStream::open(program, program.entry, program.base_directory, true, pool, profile);
  EXPECT_TRUE(stream) << (stream ? "" : message(stream.error()));
  if (!stream) return {};
  // A tail finds its end while it plays: the mix ends where the stream says.
  std::vector<float> out;
  while (stream->position() < stream->frames()) {
    const std::uint64_t at = stream->position();
    const std::uint64_t count = std::min(block, stream->frames() - at);
    out.resize(2 * (at + count));
    EXPECT_TRUE(stream->render_mix(std::span(out).subspan(2 * at, 2 * count)));
    out.resize(2 * stream->position());
  }
  return out;
}

/// The largest magnitude of either side read at four times the rate: each
/// point between two samples from a Hann-windowed sinc over 32 samples a side.
double true_peak(const std::vector<float>& stereo) {
  constexpr int kReach = 32;
  double peak = 0.0;
  const auto frames = static_cast<int>(stereo.size() / 2);
  for (int side = 0; side < 2; ++side) {
    for (int n = 0; n < frames; ++n) {
      for (int quarter = 0; quarter < 4; ++quarter) {
        double value = 0.0;
        for (int j = -kReach + 1; j <= kReach; ++j) {
          const int at = n + j;
          if (at < 0 || at >= frames) continue;
          const double u = j - quarter / 4.0;
          const double sinc = u == 0.0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
          const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * u / kReach);
          value += static_cast<double>(stereo[2 * at + side]) * sinc * window;
        }
        peak = std::max(peak, std::fabs(value));
      }
    }
  }
  return 20.0 * std::log10(peak);
}

TEST(StudioProfile, BlocksOfAnyLengthAndAnyNumberOfWorkersGiveTheSameMix) {
  const auto program = documents::program(
      "# Songs\n## s\n@layer a\n@layer b\n"
      "# Sounds\n## buzz\nsaw 1\nhard_square@2 0.5 duty 0.125\n@steps 8\n@volume 3\n@release 0.1\n"
      "## sweep\nhard_square 1 duty 0.2\n@duty_sweep 0.6\n@vibrato 6 0.5\n@volume 3\n"
      "# Reverb\n## hall\nroom_size 0.8\ndecay 0.6\n"
      "# Layers\n## a\nbuzz 0 0 0.7\nbuzz 0.5 7 0.6\nsweep 0.2 -12 1\n"
      "## b\n@pan 0.5\n@effect echo 0.05 0.5 0.4\n@effect reverb hall\nsaw 0 12 1.2\n");
  const std::vector<float> whole = mix(program, song::Profile::Studio, 1u << 20, 1);
  ASSERT_FALSE(whole.empty());
  for (const auto& [block, workers] : {std::pair{1ull, 1u}, {37ull, 3u}, {4096ull, 2u}, {100000ull, 2u}}) {
    EXPECT_EQ(mix(program, song::Profile::Studio, block, workers), whole) << block << " frames, " << workers;
  }
  EXPECT_NE(mix(program, song::Profile::Exact), whole);
}

TEST(StudioProfile, TailsRingOutAfterTheLastNoteUntilBelowMinus100Dbfs) {
  // A short note (a quarter of a second with its release) through each effect that rings.
  for (const std::string effect : {"reverb 0.6 0.7 0.4", "echo 0.3 0.5 0.5", "delay_sync 0.5 0.4 0.5"}) {
    const auto program = documents::program("# Songs\n## s\n@layer a\n# Layers\n## a\n@effect " + effect +
                                            "\nsaw 0 0 0.4\nsaw 0.2 7 0.3\n");
    const std::vector<float> exact = mix(program, song::Profile::Exact);
    const std::vector<float> studio = mix(program, song::Profile::Studio);
    // The exact mix ends with the last note's release, its tail cut; the
    // studio mix goes on while the tail sounds and ends in a stretch below -100 dBFS.
    EXPECT_EQ(exact.size(), 2u * 11025) << effect;
    ASSERT_GT(studio.size(), exact.size() + 2 * 4410) << effect;
    float after = 0.0f;
    for (std::size_t k = exact.size() + 2 * 2205; k < exact.size() + 2 * 4410; ++k) {
      after = std::max(after, std::fabs(studio[k]));
    }
    EXPECT_GT(after, 1e-3f) << effect;
    float last = 0.0f;
    for (std::size_t k = studio.size() - 2 * 64; k < studio.size(); ++k) last = std::max(last, std::fabs(studio[k]));
    EXPECT_LT(last, 1e-5f) << effect;
    EXPECT_LT(studio.size(), 2u * 44100 * 10) << effect;
  }
}

TEST(StudioProfile, TakesTheOffsetOutOfANarrowPulse) {
  // A 12.5% pulse spends seven eighths of its cycle low: its mean is -0.75.
  const auto program = documents::program(
      "# Songs\n## s\n@layer a\n# Sounds\n## narrow\nhard_square 1 duty 0.125\n"
      "# Layers\n## a\nnarrow 0 0 4\n");
  for (const auto& [profile, low, high] :
       {std::tuple{song::Profile::Exact, -80.0, -3.0}, std::tuple{song::Profile::Studio, -300.0, -66.0}}) {
    const std::vector<float> out = mix(program, profile);
    // The second half, once the blocker has settled.
    double sum = 0.0;
    for (std::size_t k = out.size() / 2; k < out.size(); ++k) sum += static_cast<double>(out[k]);
    const double offset_db = 20.0 * std::log10(std::fabs(sum / static_cast<double>(out.size() / 2)) + 1e-15);
    EXPECT_GE(offset_db, low);
    EXPECT_LE(offset_db, high);
  }
}

TEST(StudioProfile, AClippedChordStaysBelowFullScaleBetweenSamples) {
  const auto program = documents::program(
      "# Songs\n## s\n@layer a\n# Sounds\n## loud\nsaw 1\n@volume 4\n"
      "# Layers\n## a\nloud 0 0 1\nloud 0 4 1\nloud 0 7 1\nloud 0 -12 1\n");
  EXPECT_GT(true_peak(mix(program, song::Profile::Exact)), 0.0);
  EXPECT_LE(true_peak(mix(program, song::Profile::Studio)), -0.1);
}

}  // namespace
}  // namespace melodrome::render
