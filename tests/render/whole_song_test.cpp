// Rendering whole songs: which layers play, how they are mixed and clipped,
// the song's length and tempo, and which error a failing song reports.
#include "render/whole_song.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render_documents.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/layer_mix.hpp"
#include "src/render/song_layers.hpp"

namespace melodrome::render {
namespace {

using documents::frames;
using documents::kCentre;

constexpr std::size_t kSecond = 44100;

TEST(SoftClip, PassesTheMiddleAndBendsTheRestBelowFullScale) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> exact[] = {
      {0.0f, 0.0f},   {0.5f, 0.5f},    {0.8f, 0.8f}, {-0.8f, -0.8f},
      {100.0f, 1.0f}, {-1e30f, -1.0f}, {kInf, 1.0f}, {-kInf, -1.0f},
  };
  for (const auto& [x, y] : exact) EXPECT_EQ(soft_clip(x), y) << x;
  EXPECT_FLOAT_EQ(soft_clip(1.0f), 0.95231884f);
  EXPECT_FLOAT_EQ(soft_clip(-1.0f), -0.95231884f);
  EXPECT_FLOAT_EQ(soft_clip(-2.0f), -0.99999753f);
  // Continuous at the knee.
  EXPECT_NEAR(soft_clip(std::nextafter(0.8f, 1.0f)), 0.8f, 1e-7f);
  EXPECT_TRUE(std::isnan(soft_clip(std::numeric_limits<float>::quiet_NaN())));
}

TEST(SoftClip, AWholeMixIsClippedValueByValue) {
  // Runs that stay inside the knee are skipped whole: one loud value, a NaN
  // or the last short run must still take the curve.
  std::vector<float> mix(100);
  for (std::size_t k = 0; k < mix.size(); ++k) mix[k] = 0.79f * std::sin(0.3f * static_cast<float>(k));
  mix[17] = 0.81f;
  mix[40] = -3.0f;
  mix[63] = std::numeric_limits<float>::quiet_NaN();
  mix[99] = 1.5f;
  std::vector<float> expected = mix;
  for (float& x : expected) x = soft_clip(x);
  soft_clip_all(mix);
  for (std::size_t k = 0; k < mix.size(); ++k) {
    if (std::isnan(expected[k])) {
      EXPECT_TRUE(std::isnan(mix[k])) << k;
    } else {
      EXPECT_EQ(mix[k], expected[k]) << k;
    }
  }
}

/// Two layers on "dc": A lasts 1 s, B 3 s. `a` and `b` are extra directives.
std::string two_layers(std::string_view a, std::string_view b) {
  return "# Songs\n## s\n@layer A\n@layer B\n# Layers\n## A\n" + std::string(a) + "dc 0 0 2\n## B\n" + std::string(b) +
         "dc 0 0 6\n";
}

TEST(SongRender, MuteAndSoloChooseTheLayersThatPlay) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool honour;
    std::size_t a_frames;  // of each stem; a stem that plays lasts as long as the longest
    std::size_t b_frames;
  } cases[] = {
      {"", "", true, 3 * kSecond, 3 * kSecond},
      {"@mute true\n", "", true, 0, 3 * kSecond},
      {"@solo true\n", "", true, kSecond, 0},
      {"@solo true\n", "@solo true\n", true, 3 * kSecond, 3 * kSecond},
      // A muted layer never plays, even when it is the solo.
      {"@mute true\n@solo true\n", "", true, 0, 0},
      {"@mute true\n", "@mute true\n", true, 0, 0},
      {"@mute true\n", "@solo true\n", false, 3 * kSecond, 3 * kSecond},
  };
  for (const auto& c : cases) {
    const auto program = documents::program(two_layers(c.a, c.b));
    const auto stems = render_song_stems_with(program, "s", std::nullopt, c.honour);
    ASSERT_TRUE(stems) << message(stems.error());
    ASSERT_EQ(stems->size(), 2u);
    EXPECT_EQ(frames((*stems)[0]), c.a_frames) << c.a << " / " << c.b;
    EXPECT_EQ(frames((*stems)[1]), c.b_frames) << c.a << " / " << c.b;
    const auto mix = render_song_stereo_with(program, "s", std::nullopt, c.honour);
    ASSERT_TRUE(mix) << message(mix.error());
    EXPECT_EQ(frames(*mix), std::max(c.a_frames, c.b_frames)) << c.a << " / " << c.b;
  }
}

TEST(SongRender, SongWithoutLayersIsSilence) {
  const auto program = documents::program("# Songs\n## s\n@tempo 90\n");
  const auto mix = render_song_stereo_with(program, "s", std::nullopt, true);
  ASSERT_TRUE(mix) << message(mix.error());
  EXPECT_TRUE(mix->empty());
  const auto stems = render_song_stems_with(program, "s", std::nullopt, true);
  ASSERT_TRUE(stems) << message(stems.error());
  EXPECT_TRUE(stems->empty());
}

TEST(SongRender, MixAddsEachLayerTimesItsVolume) {
  const auto program = documents::program(
      "# Songs\n## s\n@layer A\n@layer B\n# Layers\n## A\nhalf 0 0 2\n## B\n@volume 0.5\nhalf 0 0 6\n");
  const auto mix = render_song_stereo_with(program, "s", std::nullopt, true);
  ASSERT_TRUE(mix) << message(mix.error());
  ASSERT_EQ(frames(*mix), 3 * kSecond);
  const float a = kCentre * 0.5f;
  const float b = a * 0.5f;
  for (std::size_t f : {std::size_t{0}, kSecond - 1}) {
    EXPECT_EQ((*mix)[2 * f], a + b) << f;
    EXPECT_EQ((*mix)[2 * f + 1], a + b) << f;
  }
  // The first layer's contribution ends after its second.
  for (std::size_t f : {kSecond, 3 * kSecond - 1}) {
    EXPECT_EQ((*mix)[2 * f], b) << f;
    EXPECT_EQ((*mix)[2 * f + 1], b) << f;
  }
}

TEST(SongRender, StemsKeepWhatTheMixClips) {
  const auto program = documents::program(two_layers("@volume 3\n", "@volume 0.25\n"));
  const auto stems = render_song_stems_with(program, "s", std::nullopt, true);
  ASSERT_TRUE(stems) << message(stems.error());
  const auto mix = render_song_stereo_with(program, "s", std::nullopt, true);
  ASSERT_TRUE(mix) << message(mix.error());
  ASSERT_EQ(stems->size(), 2u);
  ASSERT_EQ(frames((*stems)[0]), 3 * kSecond);
  ASSERT_EQ(frames(*mix), 3 * kSecond);

  const float loud = kCentre * 3.0f;
  const float quiet = kCentre * 0.25f;
  EXPECT_EQ((*stems)[0][0], loud);
  EXPECT_EQ((*stems)[1][0], quiet);
  EXPECT_EQ((*mix)[0], soft_clip(loud + quiet));
  EXPECT_LT((*mix)[0], 1.0f);
  // The shorter stem is padded with silence to the longest.
  EXPECT_EQ((*stems)[0][2 * kSecond], 0.0f);
  EXPECT_EQ((*stems)[0].back(), 0.0f);
  EXPECT_EQ((*mix)[2 * kSecond], quiet);
}

TEST(SongRender, FailuresReportTheFirstFailingLayerInSongOrder) {
  // Layer slow fails only after rendering ten seconds; layer quick at once.
  const std::string layers =
      "# Layers\n## slow\n@effect reverb nowhere\ndc 0 0 20\n## quick\nq 0 0 1\n"
      "## far\ndc 1000000000 0 1000\n## fine\ndc 0 0 1\n## placer\nmotif nowhere 0 dc\n"
      "## hushed\n@mute true\nq 0 0 1\n";
  const struct {
    std::string_view song;
    std::string_view error;
  } cases[] = {
      {"@layer slow\n@layer quick\n", "unknown reverb 'nowhere'"},
      {"@layer quick\n@layer slow\n", "unknown sound 'q'"},
      // Unknown layers are found before anything renders.
      {"@layer far\n@layer x\n", "unknown layer 'x'"},
      {"@layer fine\n@layer placer\n", "unknown motif 'nowhere'"},
      {"@layer fine\n@layer far\n", "layer 'far' is longer than 536870903 frames, the most a WAV file can hold"},
      // A layer that does not play cannot fail.
      {"@layer fine\n@layer hushed\n", "(rendered)"},
  };
  for (const auto& c : cases) {
    const auto program = documents::program("# Songs\n## s\n" + std::string(c.song) + layers);
    const auto mix = render_song_stereo_with(program, "s", std::nullopt, true);
    EXPECT_EQ(mix ? "(rendered)" : message(mix.error()), c.error) << c.song;
    const auto stems = render_song_stems_with(program, "s", std::nullopt, true);
    EXPECT_EQ(stems ? "(rendered)" : message(stems.error()), c.error) << c.song;
  }
  const auto program = documents::program("# Songs\n## s\n@layer fine\n" + layers);
  EXPECT_EQ(message(render_song_stereo_with(program, "t", std::nullopt, true).error()), "unknown song 't'");
}

TEST(SongRender, LayerEffectsTakeTheirTimeAndPresetFromTheSong) {
  const auto document = documents::parsed(
      "# Reverb\n## hall\nroom_size 0.9\ndecay 0.8\nmix 0.3\npredelay 0.05\n"
      "# Layers\n## A\n@effect delay_sync 1 0.3 0.5\n@effect reverb hall\n@effect lowpass 800\n"
      "@effect delay_sync 4 0.2 0.1\n## B\n@effect lowpass 800\n@effect reverb nowhere\n");
  const DocumentBank bank(document.sections);

  const auto steady = apply_layer_effects(bank.layer("A")->effects, bank, song::Tempo{120.0f, 1.0f, 1.0f});
  ASSERT_TRUE(steady) << message(steady.error());
  EXPECT_EQ(*steady, (std::vector<song::Effect>{song::Echo{0.5f, 0.3f, 0.5f}, song::Reverb{0.9f, 0.8f, 0.3f, 0.05f},
                                                song::Lowpass{800.0f}, song::Echo{2.0f, 0.2f, 0.1f}}));

  // Under an accelerating tempo the delay is the time from beat 0 to the beat:
  // (8 / 2) x ln(1 + 4 / 8) seconds.
  const auto ramped = apply_layer_effects(bank.layer("A")->effects, bank, song::Tempo{120.0f, 2.0f, 8.0f});
  ASSERT_TRUE(ramped) << message(ramped.error());
  EXPECT_FLOAT_EQ(std::get<song::Echo>((*ramped)[3]).delay_seconds, 1.6218604f);

  const auto unknown = apply_layer_effects(bank.layer("B")->effects, bank, song::Tempo{});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(message(unknown.error()), "unknown reverb 'nowhere'");
}

TEST(SongRender, LengthAndTempoComeFromTheSongOrItsContent) {
  const struct {
    std::string_view text;
    float length;
  } cases[] = {
      {"# Songs\n## s\n@length 8\n@layer A\n# Layers\n## A\ndc 16 0 4\n", 8.0f},
      {"# Songs\n## s\n@layer A\n@layer B\n# Layers\n## A\ndc 1 0 2\n## B\ndc 16 0 4\n", 20.0f},
      {"# Songs\n## s\n@layer A\n# Layers\n## A\ndc nan 0 1\ndc 2 0 1\n", 3.0f},
      {"# Songs\n## s\n@layer A\n# Layers\n## A\ndc 2 0 nan\ndc 0 0 1\n", 1.0f},
      // A motif ends with its last note; a missing one at its placement.
      {"# Motifs\n## m\n0 0 1\n2 0 3\n# Songs\n## s\n@layer A\n# Layers\n## A\nmotif m 4 dc\n", 9.0f},
      {"# Songs\n## s\n@layer A\n# Layers\n## A\nmotif nowhere 7 dc\n", 7.0f},
      // Placements that would recurse forever, or name no layer, add nothing.
      {"# Songs\n## s\n@layer A\n# Layers\n## A\ndc 0 0 1\nsubtrack A 4\n", 5.0f},
      {"# Songs\n## s\n@layer A\n# Layers\n## A\nsubtrack B 2\n## B\ndc 0 0 1\nsubtrack A 1\n", 3.0f},
      {"# Songs\n## s\n@layer A\n# Layers\n## A\ndc 0 0 1\nsubtrack nowhere 9\n", 1.0f},
  };
  for (const auto& c : cases) {
    const auto document = documents::parsed(c.text);
    const DocumentBank bank(document.sections);
    const auto song = resolve_song_layers(document.sections, bank, "s");
    ASSERT_TRUE(song) << c.text << ": " << message(song.error());
    EXPECT_EQ(song->tempo, (song::Tempo{120.0f, 1.0f, c.length})) << c.text;
  }

  const auto document = documents::parsed(
      "# Songs\n## s\n@tempo 120 240\n@length 8\n@param energy 0.5\n@layer B\n@layer A\n"
      "# Layers\n## A\ndc 0 0 1\n## B\ndc 0 0 1\n");
  const DocumentBank bank(document.sections);
  const auto song = resolve_song_layers(document.sections, bank, "s");
  ASSERT_TRUE(song) << message(song.error());
  EXPECT_EQ(song->tempo, (song::Tempo{120.0f, 2.0f, 8.0f}));
  ASSERT_EQ(song->layers.size(), 2u);
  EXPECT_EQ(song->layers[0], document.sections.layers.find("B"));
  EXPECT_EQ(song->parameters, (Parameters{{"energy", 0.5f}}));
  EXPECT_EQ(message(resolve_song_layers(document.sections, bank, "S").error()), "unknown song 'S'");
}

/// A layer's thread that ends with an exception is reported as what it was.
TEST(SongRender, ALayerThreadsExceptionIsReportedAsWhatItWas) {
  const auto thrown = [](auto exception) { return std::make_exception_ptr(exception); };
  EXPECT_EQ(message(layer_failure(thrown(std::bad_alloc()), "pad")), "not enough memory to render layer 'pad'");
  EXPECT_EQ(message(layer_failure(thrown(std::length_error("vector::reserve")), "pad")),
            "could not render layer 'pad': vector::reserve");
  EXPECT_EQ(message(layer_failure(thrown(42), "pad")), "could not render layer 'pad': unknown failure");
}

/// The content end exactly as the walk is defined: one call per placement,
/// with the names of the enclosing placements.
float plain_content_end(const DocumentBank& bank, const track::Layer& layer, std::vector<std::string>& names) {
  float end = 0.0f;
  const auto take = [&end](float candidate) { end = candidate > end ? candidate : end; };
  for (const auto& note : layer.notes) take(note.start + note.duration());
  for (const auto& placement : layer.motifs) {
    float content = 0.0f;
    if (const auto* motif = bank.motif(placement.motif)) {
      for (const auto& note : motif->notes) content = std::max(content, note.start + note.duration());
    }
    take(placement.start + content);
  }
  for (const auto& placement : layer.subtracks) {
    if (std::find(names.begin(), names.end(), placement.layer) != names.end()) continue;
    const track::Layer* placed = bank.layer(placement.layer);
    if (!placed) continue;
    names.push_back(placement.layer);
    take(placement.start + plain_content_end(bank, *placed, names));
    names.pop_back();
  }
  return end;
}

/// Remembered ends must not change the answer where placements form cycles:
/// many small documents of layers placing one another at random, some names
/// missing, each layer of each document asked in turn of one walker.
TEST(SongLength, RememberedEndsGiveThePlainWalksAnswerAlsoWithCycles) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t layers = 2 + next(5);
    std::string text = "# Layers\n";
    for (std::uint32_t l = 0; l < layers; ++l) {
      text +=
          "## L" + std::to_string(l) + "\ndc " + std::to_string(next(8)) + " 0 " + std::to_string(1 + next(3)) + "\n";
      for (std::uint32_t p = next(4); p > 0; --p)
        text += "subtrack L" + std::to_string(next(layers + 1)) + " " + std::to_string(next(16)) + "\n";
    }
    const auto document = documents::parsed(text);
    const DocumentBank bank(document.sections);
    ContentEnds ends(bank);
    for (const auto& entry : document.sections.layers.entries) {
      std::vector<std::string> names;
      EXPECT_EQ(ends.of(entry.value), plain_content_end(bank, entry.value, names)) << entry.name << " of\n" << text;
    }
  }
}

/// A chain of layers each placing the next twice: 2^200 paths, one walk each.
TEST(SongLength, DoublyPlacedChainIsWalkedOncePerLayer) {
  std::string text = "# Songs\n## s\n@layer L0\n# Layers\n";
  for (int l = 0; l < 200; ++l)
    text += "## L" + std::to_string(l) + "\nsubtrack L" + std::to_string(l + 1) + " 1\nsubtrack L" +
            std::to_string(l + 1) + " 0\n";
  text += "## L200\ndc 0 0 1\n";
  const auto document = documents::parsed(text);
  const DocumentBank bank(document.sections);
  const auto song = resolve_song_layers(document.sections, bank, "s");
  ASSERT_TRUE(song) << message(song.error());
  EXPECT_EQ(song->tempo.ramp_beats, 201.0f);
}

/// 200,000 layers each placing the next: loads, finds its length and renders
/// without running out of stack.
TEST(SongRender, DeepChainOfSubtracksLoadsAndRenders) {
  constexpr int kDepth = 200000;
  std::string text = "# Songs\n## s\n@layer L0\n# Layers\n";
  for (int l = 0; l < kDepth; ++l) text += "## L" + std::to_string(l) + "\nsubtrack L" + std::to_string(l + 1) + " 0\n";
  text += "## L" + std::to_string(kDepth) + "\ndc 1 0 1\n";
  const auto program = documents::program(text);
  const auto mix = render_song_stereo_with(program, "s", std::nullopt, true);
  ASSERT_TRUE(mix) << message(mix.error());
  EXPECT_EQ(frames(*mix), kSecond);  // the note ends at beat 2, one second at 120 bpm
  EXPECT_EQ((*mix)[2 * (kSecond / 2 - 1)], 0.0f);
  EXPECT_NE((*mix)[2 * (kSecond / 2 + 100)], 0.0f);
}

}  // namespace
}  // namespace melodrome::render
