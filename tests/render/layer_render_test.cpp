// Rendering single layers of small documents into stereo buffers.
#include "src/render/layer_render.hpp"
#include "src/render/note_values.hpp"
#include "src/render/sound_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include "render_documents.hpp"
#include "src/render/document_bank.hpp"

namespace melodrome::render {
namespace {

using documents::first_sounding_frame;
using documents::frames;
using documents::kCentre;

constexpr song::Tempo kAt120{120.0f, 1.0f, 1.0f};
/// 120 bpm at beat 0, twice as fast at beat 8, and still accelerating after.
constexpr song::Tempo kDoublingOver8{120.0f, 2.0f, 8.0f};

/// Layer "A" of `text` (after the kit), rendered.
std::expected<LayerBuffer, RenderError> render(std::string_view text, const song::Tempo& tempo = kAt120) {
  const auto document = documents::parsed(text);
  const DocumentBank bank(document.sections);
  const track::Layer* layer = bank.layer("A");
  EXPECT_NE(layer, nullptr) << text;
  if (!layer) return std::unexpected(RenderError{UnknownLayer{"A"}});
  return render_layer(*layer, bank, std::nullopt, tempo);
}

LayerBuffer rendered(std::string_view text, const song::Tempo& tempo = kAt120) {
  auto buffer = render(text, tempo);
  EXPECT_TRUE(buffer) << text << ": " << (buffer ? "" : message(buffer.error()));
  return buffer ? std::move(*buffer) : LayerBuffer{};
}

std::string failure(std::string_view text) {
  const auto buffer = render(text);
  return buffer ? "(rendered)" : message(buffer.error());
}

/// Whether every sample of the buffer is `value`.
bool all_equal(const LayerBuffer& buffer, float value) {
  return std::all_of(buffer.begin(), buffer.end(), [value](float v) { return v == value; });
}

TEST(LayerRender, BufferEndsWithTheLastNoteOrExactlyAtTheLoop) {
  // At 120 bpm a beat is 22050 frames; "dc" sounds 1.0 on every frame.
  const struct {
    std::string_view text;
    std::size_t frames;
    float level;  // of every sample
  } cases[] = {
      {"# Layers\n## A\n", 0, 0.0f},
      {"# Layers\n## A\n@loop 4\n", 88200, 0.0f},
      {"# Layers\n## A\n@loop 4 skip 2\n", 88200, 0.0f},
      {"# Layers\n## A\ndc 0 0 2\n", 44100, kCentre},
      // A loop shorter than the music cuts the note at the limit.
      {"# Layers\n## A\n@loop 1\ndc 0 0 4\n", 22050, kCentre},
      // A note placed before beat 0 starts at frame 0 with its full length.
      {"# Layers\n## A\nsubtrack B -1\n## B\ndc 0 0 2\n", 44100, kCentre},
      {"# Layers\n## A\ndc -4 0 2\n", 44100, kCentre},
  };
  for (const auto& c : cases) {
    const LayerBuffer buffer = rendered(c.text);
    EXPECT_EQ(buffer.size(), 2 * c.frames) << c.text;
    EXPECT_TRUE(all_equal(buffer, c.level)) << c.text;
  }
}

TEST(LayerRender, PanSplitsEqualPowerAndStopsAtTheSides) {
  const LayerBuffer left = rendered("# Layers\n## A\n@pan -1\ndc 0 0 1\n");
  const LayerBuffer centre = rendered("# Layers\n## A\n@pan 0\ndc 0 0 1\n");
  const LayerBuffer right = rendered("# Layers\n## A\n@pan 1\ndc 0 0 1\n");
  ASSERT_EQ(frames(left), 22050u);
  for (std::size_t f = 0; f < frames(left); ++f) {
    ASSERT_EQ(left[2 * f], 1.0f) << f;
    ASSERT_EQ(left[2 * f + 1], 0.0f) << f;
    ASSERT_EQ(centre[2 * f], kCentre) << f;
    ASSERT_EQ(centre[2 * f + 1], kCentre) << f;
  }
  EXPECT_EQ(right[1], 1.0f);
  EXPECT_LT(std::fabs(right[0]), 1e-7f);
  EXPECT_EQ(rendered("# Layers\n## A\n@pan 5\ndc 0 0 1\n"), right);
  EXPECT_EQ(rendered("# Layers\n## A\n@pan -7\ndc 0 0 1\n"), left);
}

TEST(LayerRender, NotesStartWhereTheTempoPlacesTheirBeat) {
  const LayerBuffer steady = rendered("# Layers\n## A\ndc 1 0 1\n");
  EXPECT_EQ(first_sounding_frame(steady), 22050u);
  EXPECT_EQ(frames(steady), 44100u);

  // Beat 8 sounds at (8 / 2) x ln 2 seconds.
  EXPECT_FLOAT_EQ(kDoublingOver8.seconds_at(8.0f), 2.7725887f);
  const LayerBuffer ramped = rendered("# Layers\n## A\ndc 8 0 1\n", kDoublingOver8);
  EXPECT_EQ(first_sounding_frame(ramped), 122271u);
}

TEST(LayerRender, UndefinedWaveformNamesPlayTheDefaultInstrument) {
  // The default instrument of "sine", written out as a document sound.
  const LayerBuffer by_default = rendered("# Layers\n## A\nsine 0 0 1\nsine 1 7 0.5\n");
  const LayerBuffer written = rendered(
      "# Sounds\n## tone\nsine 1\n@attack 0.004 linear\n@decay 0.04\n@volume 0.4\n"
      "# Layers\n## A\ntone 0 0 1\ntone 1 7 0.5\n");
  ASSERT_EQ(frames(by_default), 33075u);
  EXPECT_EQ(by_default, written);
  EXPECT_GT(*std::max_element(by_default.begin(), by_default.end()), 0.1f);

  // A document sound of the same name wins over the default instrument.
  EXPECT_TRUE(all_equal(rendered("# Sounds\n## sine\nwave one 1\n@volume 2\n# Layers\n## A\nsine 0 0 1\n"), kCentre));
}

TEST(LayerRender, FailuresNameTheSoundOrWave) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"# Layers\n## A\ndc 0 0 1\nx 1 0 1\n", "unknown sound 'x'"},
      {"# Layers\n## A\nsubtrack B 0\n## B\nSine 0 0 1\n", "unknown sound 'Sine'"},
      {"# Sounds\n## s\nsine 1\nwobble 0.5\n# Layers\n## A\ns 0 0 1\n", "unknown wave 'wobble'"},
      {"# Sounds\n## s\nsine 1\n@vibrato 5 0.3 wobble\n# Layers\n## A\ns 0 0 1\n", "unknown wave 'wobble'"},
      {"# Sounds\n## s\nsine 1\n@tremolo 5 0.3 wobble\n# Layers\n## A\ns 0 0 1\n", "unknown wave 'wobble'"},
      // Modulation waves are looked up only when their depth is above 0;
      // a pulse harmonic does not use its wave name.
      {"# Sounds\n## s\nsine 1\n@vibrato 5 0 wobble\n# Layers\n## A\ns 0 0 1\n", "(rendered)"},
      {"# Sounds\n## s\nwobble 1 duty 0.25\n# Layers\n## A\ns 0 0 1\n", "(rendered)"},
      // Voice sounds fail the layer only after every other note was checked,
      // naming the first of them; any other error wins.
      {"# Sounds\n## v\n@voice alto\n# Layers\n## A\nv 0 0 1\ndc 1 0 1\n",
       "sound 'v' is a voice sound; enable the 'speech' feature"},
      {"# Sounds\n## v\n@voice alto\n## w\n@voice bass\n# Layers\n## A\nw 0 0 1\nv 1 0 1\n",
       "sound 'w' is a voice sound; enable the 'speech' feature"},
      {"# Sounds\n## v\n@voice alto\n# Layers\n## A\nv 0 0 1\nx 1 0 1\n", "unknown sound 'x'"},
      {"# Sounds\n## v\n@voice alto\n# Layers\n## A\nv 0 0 1\nmotif m 1 dc\n", "unknown motif 'm'"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.error) << c.text;
}

TEST(LayerRender, WavesResolveDrawnBeforeStandardAndPulsesFromTheirDuty) {
  const auto document = documents::parsed("# Waves\n## sine\n0 0.25\n## blank\n");
  const DocumentBank bank(document.sections);

  const auto drawn = resolve_table(bank, "sine");
  ASSERT_TRUE(drawn);
  EXPECT_EQ(**drawn, synth::WaveTable(256, 0.25f));
  const auto blank = resolve_table(bank, "blank");
  ASSERT_TRUE(blank);
  EXPECT_TRUE((*blank)->empty());
  const auto saw = resolve_table(bank, "saw");
  ASSERT_TRUE(saw);
  EXPECT_EQ((*saw)->size(), 256u);
  EXPECT_EQ(message(resolve_table(bank, "Saw").error()), "unknown wave 'Saw'");

  song::Sound sound;
  sound.harmonics = {{"saw", 1.0f, 1.0f, 0.0f}, {"nowhere", 2.0f, 0.5f, 0.25f}};
  const auto tables = resolve_waves(bank, sound);
  ASSERT_TRUE(tables);
  ASSERT_EQ((*tables)->size(), 2u);
  EXPECT_EQ((*tables)->at(0), **saw);
  const synth::WaveTable& pulse = (*tables)->at(1);
  ASSERT_EQ(pulse.size(), 256u);
  EXPECT_TRUE(std::all_of(pulse.begin(), pulse.begin() + 64, [](float v) { return v == 1.0f; }));
  EXPECT_TRUE(std::all_of(pulse.begin() + 64, pulse.end(), [](float v) { return v == -1.0f; }));

  sound.harmonics.push_back({"wobble", 1.0f, 1.0f, 0.0f});
  sound.harmonics.push_back({"warble", 1.0f, 1.0f, 0.0f});
  EXPECT_EQ(message(resolve_waves(bank, sound).error()), "unknown wave 'wobble'");
}

TEST(LayerRender, VariationDependsOnlyOnSoundPitchAndStart) {
  song::Sound full;
  full.detune = 1.0f;
  full.vol_jitter = 1.0f;
  const song::Sound none;
  const struct {
    std::string_view sound;
    float start;
    float pitch;
    float detune;  // with a detune and jitter of 1
    float volume_factor;
  } cases[] = {
      {"piano", 0.0f, 0.0f, -0.181245446f, 1.04378247f},  {"piano", 0.5f, 3.0f, 0.232534409f, 0.536266387f},
      {"bass", 0.0f, 0.0f, -0.87974745f, 0.824223578f},   {"piano", 0.0f, 1.0f, -0.680186629f, 1.19788694f},
      {"piano", 1.0f, 0.0f, -0.525621295f, 0.866355658f},
  };
  for (const auto& c : cases) {
    const NoteVariation varied = note_variation(c.sound, c.start, c.pitch, full);
    EXPECT_EQ(varied.detune, c.detune) << c.sound << ' ' << c.start << ' ' << c.pitch;
    EXPECT_EQ(varied.volume_factor, c.volume_factor) << c.sound << ' ' << c.start << ' ' << c.pitch;
    const NoteVariation plain = note_variation(c.sound, c.start, c.pitch, none);
    EXPECT_EQ(plain.detune, 0.0f);
    EXPECT_EQ(plain.volume_factor, 1.0f);
  }
}

TEST(LayerRender, IdenticalNotesVaryAlikeWhereverTheyComeFrom) {
  const std::string sounds = "# Sounds\n## s\nsaw 1\n@detune 0.5\n@vol-jitter 0.3\n# Motifs\n## m\n0 5 1\n";
  const LayerBuffer own = rendered(sounds + "# Layers\n## A\ns 2 5 1\n");
  const LayerBuffer motif = rendered(sounds + "# Layers\n## A\nmotif m 2 s\n");
  const LayerBuffer subtrack = rendered(sounds + "# Layers\n## A\nsubtrack B 1\n## B\ns 1 5 1\n");
  EXPECT_EQ(own, motif);
  EXPECT_EQ(own, subtrack);
  EXPECT_NE(own, rendered(sounds + "# Layers\n## A\ns 2 5.001 1\n"));
}

TEST(LayerRender, LayersSharingASoundsControlsPlayAsEachAlone) {
  // Layer A's note is short and B's long, so B asks the document's shared
  // controls for more frames than A left there, and A then reads B's; a drawn
  // vibrato wave and a standard tremolo are shared by identity. In both
  // profiles and either order, each layer plays exactly as it does alone.
  const auto document = documents::parsed(
      "# Waves\n## wob\n0 0\n0.25 1\n0.75 -1\n# Sounds\n## s\nsaw 1\n@attack 0.05\n@decay 0.2\n@release 0.1\n"
      "@vibrato 6 0.4 wob\n@tremolo 3 0.5\n@filter 900 2000\n# Layers\n## A\ns 0 0 0.5\n## B\ns 0 3 3\ns 1 7 0.5\n");
  for (const song::Profile profile : {song::Profile::Exact, song::Profile::Studio}) {
    const auto alone = [&](std::string_view name) {
      const DocumentBank own(document.sections);
      auto stream = LayerStream::plan(*own.layer(name), own, std::nullopt, kAt120, profile);
      EXPECT_TRUE(stream);
      LayerBuffer buffer(2 * stream->frames());
      stream->render(buffer);
      return buffer;
    };
    for (const auto& order : {std::array<std::string_view, 2>{"A", "B"}, std::array<std::string_view, 2>{"B", "A"}}) {
      const DocumentBank shared(document.sections);
      for (std::string_view name : order) {
        auto stream = LayerStream::plan(*shared.layer(name), shared, std::nullopt, kAt120, profile);
        ASSERT_TRUE(stream);
        LayerBuffer buffer(2 * stream->frames());
        stream->render(buffer);
        EXPECT_EQ(buffer, alone(name)) << name;
      }
    }
  }
}

TEST(LayerRender, LayersLongerThanAWavFileCanHoldFailAtOnce) {
  const std::string too_long = "layer 'A' is longer than 536870903 frames, the most a WAV file can hold";
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"# Layers\n## A\ndc 1000000000 0 1000\n", too_long},
      {"# Layers\n## A\nsubtrack B 1000000000\n## B\ndc 0 0 1000\n", too_long},
      {"# Layers\n## A\n@loop 30000000\n", too_long},
      // Nothing is written: the note's end rounds to its start.
      {"# Layers\n## A\ndc 1000000000 0 1\n", "(rendered)"},
      // The loop cuts the note before it is ever written.
      {"# Layers\n## A\n@loop 4\ndc 1000000000 0 1000\n", "(rendered)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.error) << c.text;
}

TEST(NoteLength, IsTheSpanInWholeNanosecondsTimesTheRate) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    song::Tempo tempo;
    float start;
    float duration;
    std::uint64_t frames;
  } cases[] = {
      {kAt120, 0.0f, 2.0f, 44100},
      {kAt120, 1.0f, 1.0f, 22050},
      {kAt120, -1.0f, 2.0f, 44100},
      // 2/44100 beats is a hair under one frame; in whole nanoseconds it is
      // a hair over. 6/44100 beats goes the other way.
      {kAt120, 0.0f, 2.0f / 44100.0f, 1},
      {kAt120, 0.0f, 6.0f / 44100.0f, 2},
      {kDoublingOver8, 0.0f, 8.0f, 122271},
      {kDoublingOver8, 8.0f, 8.0f, 71524},
      {kAt120, 0.0f, 0.0f, 0},
      {kAt120, 0.0f, -1.0f, 0},
      {kAt120, 0.0f, kNan, 0},
      {kAt120, kNan, 1.0f, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(note_length_frames(c.tempo, c.start, c.duration), c.frames)
        << c.tempo.ratio << ' ' << c.start << ' ' << c.duration;
  }
}

}  // namespace
}  // namespace melodrome::render
