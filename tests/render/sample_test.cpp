// Sample playback: decoding each family of file, the cache, the rate
// conversion, zone choice, resampling and samples played in a layer.
#include "src/render/sample.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "render_documents.hpp"
#include "src/render/audio_decoder.hpp"
#include "src/text/file.hpp"
#include "src/song/saturating.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/layer_render.hpp"
#include "test_files.hpp"

namespace melodrome::render {
namespace {

const std::filesystem::path kSamples = std::filesystem::path(FIXTURES_DIR) / "samples";

std::vector<float> decoded(const std::string& name) {
  SampleCache cache;
  auto sample = load_sample(kSamples / name, cache);
  EXPECT_TRUE(sample) << name << ": " << (sample ? "" : message(sample.error()));
  return sample ? **sample : std::vector<float>{};
}

/// The frequency and level (root mean square) of the middle half of a
/// decoded tone, away from the fades and priming that lossy coders add.
struct Tone {
  float hz = 0.0f;
  float rms = 0.0f;
};
Tone measure(std::span<const float> frames) {
  const std::span middle = frames.subspan(frames.size() / 4, frames.size() / 2);
  int crossings = 0;
  double power = 0.0;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    power += static_cast<double>(middle[i]) * static_cast<double>(middle[i]);
    if (i > 0 && (middle[i - 1] < 0.0f) != (middle[i] < 0.0f)) ++crossings;
  }
  const auto seconds = static_cast<float>(middle.size()) / 44100.0f;
  return {static_cast<float>(crossings) / 2.0f / seconds,
          static_cast<float>(std::sqrt(power / static_cast<double>(middle.size())))};
}

TEST(LoadSample, EveryFamilyDecodesToItsToneAtTheEngineRate) {
  // A quarter second of 440 Hz at half of full scale is 11025 frames; lossy
  // coders may add priming and padding of a few frames of 1024 or 1152.
  const struct {
    std::string file;
    std::size_t least;
    std::size_t most;
  } cases[] = {
      {"tone_s16.wav", 11025, 11025},   {"tone_s24.wav", 11025, 11025},   {"tone_f32.wav", 11025, 11025},
      {"tone_48000.wav", 11025, 11025}, {"tone_22050.wav", 11024, 11026}, {"stereo.wav", 11025, 11025},
      {"tone.flac", 11025, 11025},      {"tone.mp3", 11025, 13500},       {"tone.ogg", 10800, 13500},
      {"tone.aac", 11025, 13500},       {"tone.m4a", 11025, 13500},
  };
  for (const auto& c : cases) {
    const std::vector<float> frames = decoded(c.file);
    EXPECT_GE(frames.size(), c.least) << c.file;
    EXPECT_LE(frames.size(), c.most) << c.file;
    // The stereo file's right channel holds 1000 Hz at a quarter: only the
    // left is kept, and nothing of the right is mixed in.
    const Tone tone = measure(frames);
    EXPECT_NEAR(tone.hz, 440.0f, 6.0f) << c.file;
    EXPECT_NEAR(tone.rms, 0.5f * std::sqrt(0.5f), 0.02f) << c.file;
  }
  // Lossless files keep every value: 16-bit samples are the integer / 32768.
  const std::vector<float> s16 = decoded("tone_s16.wav");
  EXPECT_EQ(decoded("stereo.wav"), s16);
  for (const char* file : {"tone_s24.wav", "tone_f32.wav", "tone.flac"}) {
    const std::vector<float> other = decoded(file);
    ASSERT_EQ(other.size(), s16.size()) << file;
    for (std::size_t i = 0; i < s16.size(); ++i) ASSERT_NEAR(other[i], s16[i], 1.0f / 32768.0f) << file << " " << i;
  }
}

TEST(LoadSample, TheCacheDecodesAFileOnce) {
  test_files::ScratchDir dir;
  const auto path = dir.path() / "tone.wav";
  std::filesystem::copy_file(kSamples / "tone_s16.wav", path);
  SampleCache cache;
  const auto first = load_sample(path, cache);
  ASSERT_TRUE(first);
  // Gone from the disk, the file is still played from the cache, shared.
  std::filesystem::remove(path);
  const auto second = load_sample(path, cache);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_FALSE(load_sample(path, *std::make_unique<SampleCache>()));
}

TEST(DecodeFirstChannel, BytesInMemoryDecodeAsTheFileDoes) {
  // MP4 keeps its index at the end: reading it from memory seeks too.
  for (const char* name : {"tone_s16.wav", "tone_s24.wav", "tone_f32.wav", "stereo.wav", "tone.flac", "tone.mp3",
                           "tone.ogg", "tone.aac", "tone.m4a", "not_audio.wav"}) {
    const std::string bytes = test_files::read_text(kSamples / name);
    const text::File file(text::open_file(kSamples / name, "rb"));
    const auto from_file = decode_first_channel(file.get());
    const auto from_memory = decode_first_channel(std::as_bytes(std::span(bytes)));
    ASSERT_EQ(from_memory.has_value(), from_file.has_value()) << name;
    if (from_file) {
      EXPECT_EQ(from_memory->rate, from_file->rate) << name;
      EXPECT_EQ(from_memory->frames, from_file->frames) << name;
    } else {
      EXPECT_EQ(from_memory.error(), from_file.error()) << name;
    }
  }
}

#ifndef _WIN32
TEST(DecodeFirstChannel, DecoderLibrariesThatCannotBeOpenedSayWhy) {
  const std::array<const char*, 3> absent = {"libavutil-absent.so.1", "libavcodec.so", "libavformat.so"};
  EXPECT_EQ(open_decoder_libraries(absent).error(),
            "the decoder's libraries could not be loaded: libavutil-absent.so.1: cannot open shared object file: No "
            "such file or directory");
}
#endif

TEST(LoadSample, ASampleDecodedWhileLoadingOpensNoFile) {
  const std::string path = (kSamples / "gone.wav").string();
  const auto sample = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f, -0.5f});
  const track::DecodedSamples preloaded{{path, sample}};
  SampleCache cache;
  const auto found = load_sample(path, cache, &preloaded);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->get(), sample.get());
}

TEST(LoadSample, FilesThatCannotBeReadOrDecodedAreErrors) {
  SampleCache cache;
  const std::string missing = (kSamples / "missing.wav").string();
  const std::string text = (kSamples / "not_audio.wav").string();
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, "could not open audio file '" + missing + "': No such file or directory"},
      {kSamples.string(), "could not open audio file '" + kSamples.string() + "': Is a directory"},
      {text, "could not decode audio file '" + text + "': Invalid data found when processing input"},
  };
  for (const auto& c : cases) {
    const auto sample = load_sample(c.path, cache);
    ASSERT_FALSE(sample) << c.path;
    EXPECT_EQ(message(sample.error()), c.message);
  }
  EXPECT_EQ(cache.size(), 0u);
}

TEST(ResolvePath, RelativePathsAreFoundInTheDocumentsFolder) {
  EXPECT_EQ(resolve_path(std::filesystem::path("/songs"), "kit/kick.wav"),
            std::filesystem::path("/songs/kit/kick.wav"));
  EXPECT_EQ(resolve_path(std::filesystem::path("/songs"), "/kit/kick.wav"), std::filesystem::path("/kit/kick.wav"));
  EXPECT_EQ(resolve_path(std::nullopt, "kit/kick.wav"), std::filesystem::path("kit/kick.wav"));
}

TEST(ToEngineRate, InterpolatesBetweenNeighbouringFrames) {
  const std::vector<float> ramp{0.0f, 1.0f, 2.0f, 4.0f};
  EXPECT_EQ(to_engine_rate(ramp, 44100), ramp);
  // Half the rate: midpoints in between, the last frame standing in for
  // the one after it.
  EXPECT_EQ(to_engine_rate(ramp, 22050), (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 4.0f}));
  EXPECT_EQ(to_engine_rate(ramp, 88200), (std::vector<float>{0.0f, 2.0f}));
  // 48000 to 44100 is 160 to 147: frame 1 lies 160/147 into the input.
  const std::vector<float> down = to_engine_rate(ramp, 48000);
  ASSERT_EQ(down.size(), 4u);
  EXPECT_EQ(down[1], std::fma(2.0f - 1.0f, 13.0f / 147.0f, 1.0f));
  EXPECT_TRUE(to_engine_rate(ramp, 0).empty());
  EXPECT_TRUE(to_engine_rate({}, 22050).empty());
}

TEST(ChooseZone, InsideElseTheOnlyZoneElseTheNearestBound) {
  const std::vector<song::SampleZone> zones{{"low", -24, -1}, {"mid", 0, 11}, {"high", 20, 30}};
  const struct {
    float pitch;
    std::string zone;
  } cases[] = {
      {-5, "low"},    {0, "mid"}, {11, "mid"}, {25, "high"}, {14, "mid"},  // 3 above mid, 6 below high
      {-30, "low"},                                                        // below everything
      {-0.5f, "low"},  // a tie between low's top and mid's bottom: the earlier
      {40, "high"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_zone(zones, c.pitch)->path, c.zone) << c.pitch;
  const std::vector<song::SampleZone> one{{"only", 0, 1}};
  EXPECT_EQ(choose_zone(one, 50.0f)->path, "only");
  EXPECT_EQ(choose_zone({}, 0.0f), nullptr);
}

/// The resampling as written: each frame on its own, from nothing shared.
std::vector<float> literal_resample(std::span<const float> sample, float speed, std::uint64_t n,
                                    std::span<const song::WavePoint> envelope, float volume) {
  std::vector<float> out(n);
  const std::uint64_t last = sample.size() - 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    const float position = speed * static_cast<float>(i);
    const std::uint64_t j = std::min(song::saturating_u64(position), last);
    const float a = sample[j];
    const float b = j + 1 < sample.size() ? sample[j + 1] : a;
    const float v = std::fma(b - a, position - static_cast<float>(j), a);
    out[i] = v * song::sample_envelope(envelope, static_cast<float>(i) / static_cast<float>(n)) * volume;
  }
  return out;
}

TEST(ResampleWithVolume, ReadsBetweenFramesAndRepeatsTheLast) {
  const std::vector<float> sample{0.0f, 0.25f, 0.5f, 1.0f};
  const std::vector<song::WavePoint> unit{{0.0f, 1.0f, song::Curve::linear()}};
  const struct {
    float speed;
    std::uint64_t n;
    std::vector<float> values;
  } cases[] = {
      {1.0f, 4, {0.0f, 0.25f, 0.5f, 1.0f}},
      {2.0f, 2, {0.0f, 0.5f}},
      {0.5f, 8, {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.75f, 1.0f, 1.0f}},
      // Past the end the last frame is repeated.
      {1.0f, 6, {0.0f, 0.25f, 0.5f, 1.0f, 1.0f, 1.0f}},
      {3.0f, 3, {0.0f, 1.0f, 1.0f}},
  };
  for (const auto& c : cases) EXPECT_EQ(resample_with_volume(sample, c.speed, c.n, unit, 1.0f), c.values) << c.speed;
  // One point halves the whole note, with the volume on top; no point is silence.
  EXPECT_EQ(
      resample_with_volume(sample, 1.0f, 4, std::vector<song::WavePoint>{{0.0f, 0.5f, song::Curve::linear()}}, 0.5f),
      (std::vector<float>{0.0f, 0.0625f, 0.125f, 0.25f}));
  EXPECT_EQ(resample_with_volume(sample, 1.0f, 4, {}, 1.0f), std::vector<float>(4, 0.0f));
}

TEST(ResampleWithVolume, RunsGiveTheBitsOfTheFrameByFrameReading) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> sample(3001);
  for (float& v : sample) v = value(random);
  // A ramp up and an eased fall, a jump where two points meet, a held end.
  const std::vector<song::WavePoint> envelope{{0.0f, 0.1f, song::Curve::linear()},
                                              {0.3f, 0.9f, song::Curve::ease()},
                                              {0.6f, 0.2f, song::Curve::ease_in_only()},
                                              {0.6f, 0.7f, song::Curve::ease_out_only()},
                                              {0.9f, 0.3f, song::Curve::linear()}};
  std::vector<ResampleKernel> kernels{ResampleKernel::portable};
  if (fastest_resample_kernel() == ResampleKernel::gather) kernels.push_back(ResampleKernel::gather);
  for (const ResampleKernel kernel : kernels) {
    SCOPED_TRACE(kernel == ResampleKernel::gather ? "gather" : "portable");
    for (const float speed : {1.0f, 2.0f, 0.5f, 0.37f, 1.0594631f, 3.3f, 0.013f, 1e-7f}) {
      const std::uint64_t n =
          std::min<std::uint64_t>(std::max<std::uint64_t>(1, song::saturating_u64(3001.0f / speed)), 50000);
      const std::vector<float> expected = literal_resample(sample, speed, n, envelope, 0.7f);
      std::vector<float> whole(n);
      resample_with_volume(sample, speed, n, envelope, 0.7f, 0, whole, kernel);
      EXPECT_EQ(whole, expected) << speed;
      // Any part of the note, from any frame, is the same part of the whole.
      const std::uint64_t first = n / 3;
      std::vector<float> part(std::min<std::uint64_t>(n - first, 777));
      resample_with_volume(sample, speed, n, envelope, 0.7f, first, part, kernel);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + static_cast<std::ptrdiff_t>(first))) << speed;
    }
    // Frames far into a very long note, beyond where 32-bit indices reach.
    std::vector<float> far(300);
    resample_with_volume(sample, 1e-7f, std::uint64_t{1} << 40, envelope, 0.7f, (std::uint64_t{1} << 31) - 100, far,
                         kernel);
    for (std::size_t k = 0; k < far.size(); ++k) {
      const std::uint64_t i = (std::uint64_t{1} << 31) - 100 + k;
      const float position = 1e-7f * static_cast<float>(i);
      const auto j = song::saturating_u64(position);
      const float v = std::fma(sample[j + 1] - sample[j], position - static_cast<float>(j), sample[j]);
      ASSERT_EQ(far[k], v * song::sample_envelope(envelope, static_cast<float>(i) / 0x1p40f) * 0.7f) << k;
    }
  }
  if (kernels.size() == 1)
    std::printf("skipped: this processor has no AVX2 and FMA, so the gather kernel is not tested\n");
}

/// Layer "A" of `text` rendered with the sample fixtures' folder as the
/// document's folder.
std::expected<LayerBuffer, RenderError> render_sampled(std::string_view text,
                                                       std::optional<std::filesystem::path> base = kSamples) {
  const auto document = documents::parsed(text);
  const DocumentBank bank(document.sections);
  return render_layer(*bank.layer("A"), bank, base, song::Tempo{120.0f, 1.0f, 1.0f});
}

TEST(SampleSounds, PlayAtTheirRecordedSpeedAtPitchZeroInAnyTuning) {
  // "ramp.wav" holds 0, 0.125, ... 0.875 at 44100 Hz.
  const std::string sounds = "# Sounds\n## ramp\n@sample \"ramp.wav\"\n";
  const struct {
    std::string layer;
    std::vector<float> left;
  } cases[] = {
      {"## A\nramp 0 0 1\n", {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f}},
      // Twelve steps up in the default tuning: twice as fast, half as long.
      {"## A\nramp 0 12 1\n", {0.0f, 0.25f, 0.5f, 0.75f}},
      // Pitch 0 plays as recorded whatever the root.
      {"## A\n@root 100\nramp 0 0 1\n", {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f}},
      // Two steps of a tuning whose second step is a fifth make the octave.
      {"## A\n@tuning fifths\nramp 0 2 1\n", {0.0f, 0.25f, 0.5f, 0.75f}},
      // The note's length does not matter: the whole file plays.
      {"## A\nramp 0 0 0.0001\n", {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f}},
  };
  for (const auto& c : cases) {
    const auto buffer = render_sampled(sounds + "# Tunings\n## fifths\n1 3/2\n# Layers\n" + c.layer);
    ASSERT_TRUE(buffer) << c.layer << message(buffer.error());
    ASSERT_EQ(documents::frames(*buffer), c.left.size()) << c.layer;
    for (std::size_t f = 0; f < c.left.size(); ++f) {
      EXPECT_EQ((*buffer)[2 * f], documents::kCentre * c.left[f]) << c.layer << " frame " << f;
      EXPECT_EQ((*buffer)[2 * f + 1], documents::kCentre * c.left[f]) << c.layer << " frame " << f;
    }
  }
}

TEST(SampleSounds, AddTheirHarmonicsAndObeyTheLoopAndTheVolume) {
  // The sample and a steady harmonic part of 0.5 sound together.
  const auto both = render_sampled(
      "# Sounds\n## both\n@sample \"ramp.wav\"\nwave one 1\n@volume 0.5\n"
      "# Layers\n## A\nboth 0 0 0.001\n");
  ASSERT_TRUE(both);
  ASSERT_EQ(documents::frames(*both), 22u);  // the voice's 0.001 beats at 120 bpm
  for (std::size_t f = 0; f < 22; ++f) {
    const float sampled = f < 8 ? 0.125f * static_cast<float>(f) * 0.5f : 0.0f;
    EXPECT_EQ((*both)[2 * f], documents::kCentre * sampled + documents::kCentre * 0.25f) << f;
  }
  // A loop of 4 frames' worth cuts the sample; more than a WAV file holds fails first.
  const auto looped =
      render_sampled("# Sounds\n## ramp\n@sample \"ramp.wav\"\n# Layers\n## A\n@loop 0.0002\nramp 0 0 1\n");
  ASSERT_TRUE(looped);
  EXPECT_EQ(documents::frames(*looped), 4u);
  const auto slow = render_sampled("# Sounds\n## ramp\n@sample \"ramp.wav\"\n# Layers\n## A\nramp 0 -400 1\n");
  ASSERT_FALSE(slow);
  EXPECT_EQ(message(slow.error()), "layer 'A' is longer than 536870903 frames, the most a WAV file can hold");
}

TEST(SampleSounds, FailTheLayerInTheOrderOfItsNotes) {
  const std::string sounds = "# Sounds\n## gone\n@sample \"gone.wav\"\n## text\n@sample \"not_audio.wav\"\n";
  const std::string gone = (kSamples / "gone.wav").string();
  const std::string text = (kSamples / "not_audio.wav").string();
  const struct {
    std::string notes;
    std::string message;
  } cases[] = {
      {"gone 0 0 1\ntext 1 0 1\n", "could not open audio file '" + gone + "': No such file or directory"},
      {"text 0 0 1\ngone 1 0 1\n",
       "could not decode audio file '" + text + "': Invalid data found when processing input"},
      {"nothing 0 0 1\ngone 1 0 1\n", "unknown sound 'nothing'"},
  };
  for (const auto& c : cases) {
    const auto buffer = render_sampled(sounds + "# Layers\n## A\n" + c.notes);
    ASSERT_FALSE(buffer) << c.notes;
    EXPECT_EQ(message(buffer.error()), c.message);
  }
}

}  // namespace
}  // namespace melodrome::render
