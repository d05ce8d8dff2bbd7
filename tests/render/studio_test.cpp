// The studio profile's mix: the same frames however it is cut into blocks,
// no offset left by uneven waves, and no peak between samples above full
// scale when the final soft clip acts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "render_documents.hpp"
#include "src/render/layer_render.hpp"
#include "src/render/song_stream.hpp"

namespace melodrome::render {
namespace {

const std::filesystem::path kStudioSamples = std::filesystem::path(FIXTURES_DIR) / "samples";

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
  // Layer d plays samples pitched up, down and as recorded, read through the
  // studio profile's filters.
  auto loaded = track::SongProgram::from_document(
      documents::parsed("# Songs\n## s\n@layer a\n@layer b\n@layer c\n@layer d\n"
                        "# Sounds\n## buzz\nsaw 1\nhard_square@2 0.5 duty 0.125\n@steps 8\n@volume 3\n@release 0.1\n"
                        "## sweep\nhard_square 1 duty 0.2\n@duty_sweep 0.6\n@vibrato 6 0.5\n@volume 3\n"
                        "## swept\nsaw 1\n@filter 300 3000 0.4\n@release 0.5\n"
                        "## tone\n@sample \"tone_f32.wav\"\n## ramp\n@sample \"ramp.wav\"\n"
                        "# Reverb\n## hall\nroom_size 0.8\ndecay 0.6\n"
                        "# Layers\n## a\nbuzz 0 0 0.7\nbuzz 0.5 7 0.6\nsweep 0.2 -12 1\n"
                        "## b\n@pan 0.5\n@effect echo 0.05 0.5 0.4\n@effect reverb hall\nsaw 0 12 1.2\n"
                        "## c\n@loop 1.1\nswept 0 -5 1 glide 7 linear\nswept 0.5 0 1\n  pitch 0 0, 0.5 -3, 1 2\n"
                        "## d\ntone 0 7 0.5\ntone 0.3 -5 0.5\ntone 0.6 0 0.2\nramp 0.7 -36 0.2\nramp 0.8 30 0.1\n"),
      kStudioSamples);
  ASSERT_TRUE(loaded);
  const track::SongProgram& program = *loaded;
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

/// The first `frames` frames of the song's first layer alone, before the mix.
std::vector<float> first_layer(const track::SongProgram& program, song::Profile profile, std::uint64_t frames) {
  WorkerPool pool(1);
  auto stream = SongStream::open(program, program.entry, std::nullopt, true, pool, profile);
  EXPECT_TRUE(stream);
  if (!stream) return {};
  LayerStream& layer = *stream->layer(0);
  std::vector<float> out(2 * frames, 0.0f);
  while (layer.position() < std::min(frames, layer.frames())) {
    const std::uint64_t at = layer.position();
    layer.render(std::span(out).subspan(2 * at, 2 * (std::min<std::uint64_t>(frames, at + 4096) - at)));
  }
  out.resize(2 * std::min(frames, layer.frames()));
  return out;
}

/// A loop marked `wrap` plays as its second time round: exactly the loop
/// long, with the echoes of its end sounding at its start: the second half
/// of the loop written out twice. The exact profile ignores the mark.
TEST(StudioProfile, AWrappedLoopIsItsSecondTimeRound) {
  const std::string head =
      "# Songs\n## s\n@layer a\n# Sounds\n## tone\nsaw 1\n@volume 0.4\n# Layers\n## a\n@effect echo 0.1 0.6 0.5\n";
  const std::string notes = "tone 0 0 0.4\ntone 0.6 7 0.4\n";
  const auto wrapped = documents::program(head + "@loop 1 wrap\n" + notes);
  const auto once = documents::program(head + "@loop 1\n" + notes);
  const auto twice = documents::program(head + "@loop 2\n" + notes + "tone 1 0 0.4\ntone 1.6 7 0.4\n");
  EXPECT_EQ(mix(wrapped, song::Profile::Studio).size(), 2u * 22050);
  const std::vector<float> second = first_layer(wrapped, song::Profile::Studio, 44100);
  const std::vector<float> first = first_layer(once, song::Profile::Studio, 22050);
  const std::vector<float> both = first_layer(twice, song::Profile::Studio, 44100);
  ASSERT_EQ(second.size(), 2u * 22050);
  ASSERT_EQ(both.size(), 2u * 44100);
  // The same frames but for a note's edges, which a loop later may fall a
  // frame apart; its first 0.1 s hold the echoes of the end, which the
  // first time round's do not.
  double off = 0.0, tail = 0.0;
  for (std::size_t k = 0; k < second.size(); ++k) {
    off = std::max(off, std::fabs(double(second[k]) - double(both[2 * 22050 + k])));
    if (k < 2 * 4410) tail = std::max(tail, std::fabs(double(second[k]) - double(first[k])));
  }
  EXPECT_LT(off, 5e-3);
  EXPECT_GT(tail, 5e-2);
  EXPECT_EQ(mix(wrapped, song::Profile::Exact), mix(once, song::Profile::Exact));
}

/// The largest step from one sample of the left side to the next between
/// frames `from` and `to` of a mix.
double largest_step(const std::vector<float>& stereo, std::size_t from, std::size_t to) {
  double step = 0.0;
  for (std::size_t k = from + 1; k < to && k < stereo.size() / 2; ++k) {
    step = std::max(step, std::fabs(static_cast<double>(stereo[2 * k]) - static_cast<double>(stereo[2 * k - 2])));
  }
  return step;
}

TEST(StudioProfile, FadesOutWhereverASoundIsCut) {
  // Each cut falls on a sound at a good level: at frame 11025 (half a beat at
  // 120 bpm) a 208 Hz sine or a 330 Hz tone, each moving at most 0.05 of its
  // peak from one frame to the next, and at frame 64 the end of a ramp up to
  // its peak played eight times slower. A silent layer a beat long keeps the
  // song going past every cut. Steps are measured against the peak.
  const std::string sounds =
      "# Sounds\n## plain\nsine 1\n## ringing\nsine 1\n@release 1\n"
      "## tone\n@sample \"tone_f32.wav\"\n## ramp\n@sample \"ramp.wav\"\n";
  const std::string kPad = "## pad\n@loop 1\nplain 0 0 0.01 volume 0\n";
  const struct {
    std::string name;
    std::string layer;
    std::size_t cut;
  } cases[] = {
      {"a note without a release", "## a\nplain 0 -13 0.5\n", 11025},
      {"a release cut by the loop", "## a\n@loop 0.5\nringing 0 -13 0.25\n", 11025},
      {"a sample cut by the loop", "## a\n@loop 0.5\ntone 0 -5 1\n", 11025},
      {"a sample's end", "## a\nramp 0 -36 1\n", 64},
  };
  for (const auto& c : cases) {
    auto program = track::SongProgram::from_document(
        documents::parsed("# Songs\n## s\n@layer a\n@layer pad\n" + sounds + "# Layers\n" + c.layer + kPad),
        kStudioSamples);
    ASSERT_TRUE(program) << c.name;
    const std::vector<float> exact_mix = mix(*program, song::Profile::Exact);
    double peak = 0.0;
    for (const float value : exact_mix) peak = std::max(peak, std::fabs(static_cast<double>(value)));
    const double exact = largest_step(exact_mix, c.cut - 20, c.cut + 20) / peak;
    const double studio = largest_step(mix(*program, song::Profile::Studio), c.cut - 20, c.cut + 20) / peak;
    EXPECT_GT(exact, 0.3) << c.name;
    EXPECT_LT(studio, 0.06) << c.name;
    std::printf("%-28s step at the cut: exact %.3f, studio %.4f\n", c.name.c_str(), exact, studio);
  }
}

/// The frequency of the left side around frame `at`: one over the time
/// between the rising zero crossings on either side of it.
double frequency_at(const std::vector<float>& stereo, std::size_t at) {
  const auto crossing = [&](std::size_t from, int direction) {
    for (std::size_t k = from;; k += direction) {
      const double a = stereo[2 * k], b = stereo[2 * k + 2];
      if (a < 0.0 && b >= 0.0) return static_cast<double>(k) + a / (a - b);
    }
  };
  return 44100.0 / (crossing(at, 1) - crossing(at, -1));
}

TEST(StudioProfile, GlidesMoveEvenlyInSteps) {
  // A one-octave glide from 220 Hz and the same octave as a pitch curve, over
  // a second: halfway the studio profile is half an octave up (sqrt 2 times
  // 220 Hz), the exact one halfway in Hz (1.5 times).
  for (const std::string note : {"sine 0 -12 2 glide 12 linear\n", "sine 0 -12 2\n  pitch 0 0 linear, 1 12\n"}) {
    const auto program = documents::program("# Songs\n## s\n@layer a\n# Layers\n## a\n" + note);
    for (const auto& [profile, ratio] :
         {std::pair{song::Profile::Studio, std::sqrt(2.0)}, std::pair{song::Profile::Exact, 1.5}}) {
      const std::vector<float> out = mix(program, profile);
      EXPECT_NEAR(frequency_at(out, 22050) / 220.0, ratio, 0.005) << note;
    }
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
