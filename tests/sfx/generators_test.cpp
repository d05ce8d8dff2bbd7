#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "src/text/parse_error.hpp"
#include "sfx/measure.hpp"
#include "src/render/render_error.hpp"
#include "src/render/song_stream.hpp"
#include "src/render/worker_pool.hpp"
#include "src/export/loudness.hpp"
#include "src/sfx/generators.hpp"
#include "src/track/song_program.hpp"
#include "src/writer/ignored_text.hpp"
#include "src/writer/writer.hpp"

namespace melodrome::sfx {
namespace {

std::string generated(Family family, std::uint32_t seed, std::optional<float> length = std::nullopt,
                      std::uint32_t variations = 1, std::string name = "") {
  auto text = generate({family, seed, variations, length, std::move(name)});
  EXPECT_TRUE(text) << (text ? "" : message(text.error()));
  return text ? *text : std::string();
}

/// Both channels of the named song (the first one when empty), interleaved,
/// in the document's own profile.
std::vector<float> rendered_stereo(const std::string& text, std::string song = "") {
  auto document = track::TrackDocument::parse_with(text, false);
  EXPECT_TRUE(document);
  if (!document) return {};
  auto program = track::SongProgram::from_document(std::move(*document), std::nullopt);
  EXPECT_TRUE(program) << (program ? "" : text::message(program.error()));
  if (!program) return {};
  // In the document's own profile, as `melodrome` renders it: a studio
  // tail may end the mix before the bound the stream first gives.
  render::WorkerPool pool;
  auto stream = render::SongStream::open(*program, song.empty() ? program->entry : song, std::nullopt, true, pool,
                                         program->profile);
  EXPECT_TRUE(stream);
  if (!stream) return {};
  std::vector<float> mix(2 * stream->frames(), 0.0f);
  while (stream->position() < stream->frames()) {
    const std::uint64_t count = std::min<std::uint64_t>(4096, stream->frames() - stream->position());
    const auto at = stream->position();
    EXPECT_TRUE(stream->render_mix(std::span(mix).subspan(2 * at, 2 * count)));
  }
  mix.resize(2 * stream->frames());
  return mix;
}

/// The left channel of the named song (the first one when empty).
std::vector<float> rendered(const std::string& text, std::string song = "") {
  const auto stereo = rendered_stereo(text, std::move(song));
  std::vector<float> left;
  for (std::size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
  return left;
}

std::vector<Family> all_families() {
  std::vector<Family> out;
  for (const auto& family : families()) out.push_back(family.family);
  return out;
}

// Ambiences are tested at 8 seconds (one at the default length below) to
// keep the renders short; what makes them themselves does not need more.
constexpr float kShortAmbience = 8.0f;

std::optional<float> test_length(Family family) {
  return info(family).ambience ? std::optional(kShortAmbience) : std::nullopt;
}

/// Every family, a few seeds: the document is canonical (the formatter's
/// check would pass: writing what it parses to gives the same text, and
/// nothing in it is ignored), it renders audio that is not silent, never
/// clips hard, and lasts as long as the family says.
TEST(Generators, EveryFamilyIsCanonicalAndRendersItsLength) {
  for (const Family family : all_families()) {
    for (const std::uint32_t seed : {1u, 2u, 77u}) {
      SCOPED_TRACE(std::string(info(family).name) + " seed " + std::to_string(seed));
      const std::string text = generated(family, seed, test_length(family));
      auto document = track::TrackDocument::parse_with(text, false);
      ASSERT_TRUE(document);
      EXPECT_EQ(writer::write_document(*document), text);
      EXPECT_TRUE(writer::find_ignored_text(text).empty());

      const auto audio = rendered(text);
      const double seconds = double(audio.size()) / measure::kRate;
      if (info(family).ambience) {
        EXPECT_EQ(audio.size(), std::size_t(kShortAmbience * 44100));
      } else {
        EXPECT_GE(seconds, 0.03);
        EXPECT_LE(seconds, 2.01);
      }
      EXPECT_GT(measure::rms(audio, 0, audio.size()), 0.01);
      std::size_t loud = 0;
      for (const float v : audio) loud += std::fabs(v) >= 0.99f;
      EXPECT_EQ(loud, 0u);
    }
  }
}

TEST(Generators, AmbiencesLastThirtySecondsByDefaultAndEffectsTheLengthAsked) {
  EXPECT_EQ(rendered(generated(Family::Wind, 3)).size(), std::size_t(30 * 44100));
  for (const Family family : {Family::Laser, Family::Powerup, Family::Explosion}) {
    const auto audio = rendered(generated(family, 3, 1.5f));
    EXPECT_NEAR(double(audio.size()) / measure::kRate, 1.5, 0.01) << info(family).name;
  }
}

TEST(Generators, SameSeedSameBytesOtherSeedsSoundOtherwise) {
  for (const Family family : all_families()) {
    SCOPED_TRACE(info(family).name);
    const auto length = test_length(family);
    const std::string one = generated(family, 5, length);
    EXPECT_EQ(generated(family, 5, length), one);
    const std::string other = generated(family, 6, length);
    EXPECT_NE(other, one);
    // Audibly different: the difference is a large share of the level.
    const auto a = rendered(one);
    const auto b = rendered(other);
    std::vector<float> difference(std::max(a.size(), b.size()), 0.0f);
    for (std::size_t i = 0; i < difference.size(); ++i) {
      difference[i] = (i < a.size() ? a[i] : 0.0f) - (i < b.size() ? b[i] : 0.0f);
    }
    EXPECT_GT(measure::rms(difference, 0, difference.size()), 0.3 * measure::rms(a, 0, a.size()));
  }
}

/// Laser and hit fall in pitch, jump and powerup rise: the pitch early in
/// the sound against late in it.
TEST(Generators, EffectsMoveInPitchTheirWay) {
  struct Case {
    Family family;
    bool rises;
  };
  for (const Case c :
       {Case{Family::Laser, false}, Case{Family::Hit, false}, Case{Family::Jump, true}, Case{Family::Powerup, true}}) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      SCOPED_TRACE(std::string(info(c.family).name) + " seed " + std::to_string(seed));
      const auto audio = rendered(generated(c.family, seed));
      const double early = measure::pitch_between(audio, 0.05, 0.25);
      const double late = measure::pitch_between(audio, 0.6, 0.8);
      if (c.rises) {
        EXPECT_GT(late, 1.1 * early);
      } else {
        EXPECT_LT(late, early / 1.1);
      }
    }
  }
}

/// A pickup holds one pitch, then steps up and holds the higher one.
TEST(Generators, PickupHasTwoPitchSteps) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    const auto audio = rendered(generated(Family::Pickup, seed));
    const double first_a = measure::pitch_between(audio, 0.02, 0.12);
    const double first_b = measure::pitch_between(audio, 0.12, 0.22);
    const double second_a = measure::pitch_between(audio, 0.5, 0.62);
    const double second_b = measure::pitch_between(audio, 0.62, 0.74);
    EXPECT_NEAR(first_a / first_b, 1.0, 0.1);
    EXPECT_NEAR(second_a / second_b, 1.0, 0.1);
    EXPECT_GT(second_a, 1.2 * first_a);  // at least four semitones up
  }
}

/// Ambiences are noise; a blip, a tone, is not.
TEST(Generators, NoiseFamiliesHaveAFlatSpectrum) {
  for (const Family family : {Family::Rain, Family::Wind, Family::Sea, Family::Fire}) {
    for (const std::uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(std::string(info(family).name) + " seed " + std::to_string(seed));
      EXPECT_GT(measure::flatness(rendered(generated(family, seed, test_length(family))), 1000.0), 0.2);
    }
  }
  EXPECT_LT(measure::flatness(rendered(generated(Family::Blip, 1, 0.5f)), 1000.0), 0.05);
}

TEST(Generators, RainHasManyOnsetsPerSecondAndWindFewMovingSlowly) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    EXPECT_GT(measure::onsets_per_second(rendered(generated(Family::Rain, seed, kShortAmbience))), 8.0);

    // Wind: its level over half seconds changes by a large factor over
    // the loop, yet little from one half second to the next.
    const auto wind = measure::levels(rendered(generated(Family::Wind, seed, 20.0f)), 0.5);
    const auto [low, high] = std::minmax_element(wind.begin(), wind.end());
    EXPECT_GT(*high, 2.0 * *low);
    for (std::size_t i = 1; i < wind.size(); ++i) {
      EXPECT_LT(std::fabs(wind[i] - wind[i - 1]), 0.45 * (*high - *low)) << "at " << i;
    }
  }
}

/// Played in a loop, an ambience's end runs into its start without a jump
/// in level: the step across the seam is no larger than most steps inside.
/// Drops and crackles fall anywhere, the seam included, so the level is the
/// steady one they hardly move.
TEST(Generators, AmbiencesLoopWithoutAJumpInLevel) {
  for (const Family family : {Family::Rain, Family::Wind, Family::Sea, Family::Fire}) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(info(family).name) + " seed " + std::to_string(seed));
      const auto level = measure::steady_levels(rendered(generated(family, seed, kShortAmbience)), 0.2);
      std::vector<double> steps;
      for (std::size_t i = 1; i < level.size(); ++i) steps.push_back(std::fabs(level[i] - level[i - 1]));
      EXPECT_LE(std::fabs(level.front() - level.back()), measure::percentile(steps, 0.9) + 1e-9);
    }
  }
}

/// Played in a loop, the waveform itself runs on across the seam: the step
/// from the last sample to the first is no larger than the steps around it.
TEST(Generators, AmbiencesLoopWithoutAStepInTheWaveform) {
  for (const Family family : {Family::Rain, Family::Wind, Family::Sea, Family::Fire}) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(std::string(info(family).name) + " seed " + std::to_string(seed));
      const auto audio = rendered(generated(family, seed, kShortAmbience));
      ASSERT_GT(audio.size(), 8820u);
      // 50 ms on each side of the seam, in loop order.
      std::vector<float> around(audio.end() - 2205, audio.end());
      around.insert(around.end(), audio.begin(), audio.begin() + 2205);
      double largest = 0.0;
      for (std::size_t i = 1; i < around.size(); ++i) {
        if (i != 2205) largest = std::max(largest, double(std::fabs(double(around[i]) - double(around[i - 1]))));
      }
      EXPECT_LE(std::fabs(audio.front() - audio.back()), 1.5 * largest);
    }
  }
}

/// Every generated document renders in the studio profile; an ambience's
/// file stays exactly as long as its loop (checked above).
TEST(Generators, EveryDocumentIsStudio) {
  for (const Family family : all_families()) {
    SCOPED_TRACE(info(family).name);
    const std::string text = generated(family, 1, test_length(family));
    EXPECT_TRUE(text.starts_with("# Meta\n@title " + std::string(info(family).name) + "\n@profile studio\n"));
  }
}

/// Integrated loudness of a render, padded with silence to one 400 ms
/// block when shorter, so that a blip has a loudness too.
double loudness_of(std::vector<float> stereo) {
  if (stereo.size() < 2 * 17640) stereo.resize(2 * 17640, 0.0f);
  auto meter = exporter::LoudnessMeter::create();
  EXPECT_TRUE(meter);
  if (!meter) return 0.0;
  EXPECT_TRUE(meter->add(stereo));
  const auto figures = meter->loudness();
  EXPECT_TRUE(figures);
  return figures ? figures->integrated_lufs : 0.0;
}

/// Every seed measures its family's loudness: eight seeds of each family
/// within 1 LU of one another and of the family's figure.
TEST(Generators, SeedsOfAFamilyAreEquallyLoud) {
  for (const Family family : all_families()) {
    std::vector<double> lufs;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      lufs.push_back(loudness_of(rendered_stereo(generated(family, seed, test_length(family)))));
    }
    const auto [low, high] = std::minmax_element(lufs.begin(), lufs.end());
    std::string figures;
    for (const double v : lufs) figures += fmt::format(" {:.2f}", v);
    SCOPED_TRACE(std::string(info(family).name) + ":" + figures);
    EXPECT_LE(*high - *low, 1.0);
    EXPECT_NEAR(*low, info(family).loudness, 1.0);
    EXPECT_NEAR(*high, info(family).loudness, 1.0);
  }
}

/// No family leaves an offset: the mean of each channel over the whole
/// file is at most -66 dBFS, also for effects far shorter than the studio
/// high-pass needs to settle.
TEST(Generators, RendersHaveNoOffset) {
  for (const Family family : all_families()) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(std::string(info(family).name) + " seed " + std::to_string(seed));
      const auto stereo = rendered_stereo(generated(family, seed, test_length(family)));
      ASSERT_FALSE(stereo.empty());
      for (std::size_t channel = 0; channel < 2; ++channel) {
        double sum = 0.0;
        for (std::size_t i = channel; i < stereo.size(); i += 2) sum += double(stereo[i]);
        EXPECT_LE(20.0 * std::log10(std::fabs(sum) / double(stereo.size() / 2) + 1e-30), -66.0)
            << "channel " << channel;
      }
    }
  }
}

/// The spectral centroid (power-weighted mean frequency) over the whole
/// sound, from Hann windows of 4096 frames.
double centroid(const std::vector<float>& x) {
  constexpr std::size_t n = 4096;
  double weighted = 0.0, total = 0.0;
  for (std::size_t at = 0; at + n <= x.size(); at += n / 2) {
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = double(x[at + i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    }
    measure::fft(a);
    for (std::size_t k = 1; k < n / 2; ++k) {
      weighted += std::norm(a[k]) * double(k) * measure::kRate / double(n);
      total += std::norm(a[k]);
    }
  }
  return total > 0.0 ? weighted / total : 0.0;
}

/// An explosion is a boom: most of its power is low, its body falls in
/// pitch, and each seed has a crack of its own noise.
TEST(Generators, ExplosionsBoomAndCrackEachTheirOwnWay) {
  std::vector<std::vector<float>> cracks;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const auto audio = rendered(generated(Family::Explosion, seed));
    EXPECT_LT(centroid(audio), 1000.0);
    // The body: zero crossings of the sound low-passed by a moving average.
    std::vector<float> low(audio.size(), 0.0f);
    double run = 0.0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
      run += double(audio[i]) - (i >= 64 ? double(audio[i - 64]) : 0.0);
      low[i] = float(run / 64.0);
    }
    EXPECT_LT(measure::crossings_between(low, 0.5, 0.7), measure::crossings_between(low, 0.05, 0.25) / 1.1);
    cracks.emplace_back(audio.begin(), audio.begin() + 2205);
  }
  // The first 50 ms of no two seeds are alike.
  for (std::size_t a = 0; a < cracks.size(); ++a) {
    for (std::size_t b = a + 1; b < cracks.size(); ++b) {
      std::vector<float> difference(cracks[a].size());
      for (std::size_t i = 0; i < difference.size(); ++i) difference[i] = cracks[a][i] - cracks[b][i];
      EXPECT_GT(measure::rms(difference, 0, difference.size()), 0.25 * measure::rms(cracks[a], 0, cracks[a].size()));
    }
  }
}

/// The intensity parameter is bound to the layers' brightness.
TEST(Generators, IntensityBrightensAnAmbience) {
  const std::string text = generated(Family::Sea, 4, kShortAmbience);
  std::string bright = text;
  const auto at = bright.find("@param intensity 0.5");
  ASSERT_NE(at, std::string::npos);
  bright.replace(at, 20, "@param intensity 1");
  const auto calm = rendered(text);
  const auto loud = rendered(bright);
  EXPECT_GT(measure::crossings(loud, 0, loud.size()), 1.1 * measure::crossings(calm, 0, calm.size()));
}

/// Variation i of seed n is what seed n + i makes alone, under its own name.
TEST(Generators, VariationsAreTheFollowingSeedsSideBySide) {
  for (const Family family : {Family::Jump, Family::Fire}) {
    SCOPED_TRACE(info(family).name);
    const auto length = test_length(family);
    const std::string three = generated(family, 10, length, 3, "fx");
    auto document = track::TrackDocument::parse_with(three, false);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->sections.songs.entries.size(), 3u);
    EXPECT_EQ(document->sections.songs.entries[1].name, "fx_11");
    const std::string alone = generated(family, 11, length, 1, "fx_11");
    EXPECT_EQ(rendered(three, "fx_11"), rendered(alone));
  }
}

/// The guide explains one generated document line by line: it must be the
/// one the generator writes.
TEST(Generators, TheGuidesExampleIsWhatTheGeneratorWrites) {
  std::ifstream in(std::string(SOURCE_DIR) + "/docs/language.md");
  const std::string guide{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string intro = "`melodrome-sfx pickup --seed 2` writes:\n\n```\n";
  const auto from = guide.find(intro);
  ASSERT_NE(from, std::string::npos);
  const auto begin = from + intro.size();
  const auto end = guide.find("```\n", begin);
  EXPECT_EQ(guide.substr(begin, end - begin), generated(Family::Pickup, 2));
}

TEST(Generators, RefusedOptionsPrintOneLine) {
  struct Case {
    Family family;
    std::uint32_t seed;
    std::uint32_t variations;
    std::optional<float> length;
    const char* name;
    const char* line;
  };
  constexpr const char* kNameRule = "use letters, digits, '_' and '-' (not 'motif' or 'subtrack')";
  const Case cases[] = {
      {Family::Laser, 1, 1, 20.0f, "", "a laser lasts from 0.05 to 10 seconds, not 20"},
      {Family::Rain, 1, 1, 1.0f, "", "a rain lasts from 2 to 600 seconds, not 1"},
      {Family::Rain, 1, 1, std::nanf(""), "", "a rain lasts from 2 to 600 seconds, not nan"},
      {Family::Blip, 1, 0, std::nullopt, "", "--variations needs at least 1"},
      {Family::Blip, 4294967295u, 2, std::nullopt, "",
       "seed 4294967295 with 2 variations goes beyond the largest seed, 4294967295"},
      {Family::Blip, 1, 1, std::nullopt, "my blip", "invalid name 'my blip': "},
      {Family::Blip, 1, 1, std::nullopt, "motif", "invalid name 'motif': "},
  };
  for (const auto& c : cases) {
    const auto text = generate({c.family, c.seed, c.variations, c.length, c.name});
    ASSERT_FALSE(text) << c.line;
    const std::string line = c.line;
    EXPECT_EQ(message(text.error()), line.ends_with(": ") ? line + kNameRule : line);
  }
  EXPECT_TRUE(generate({Family::Blip, 4294967295u, 1, std::nullopt, ""}));
}

}  // namespace
}  // namespace melodrome::sfx
