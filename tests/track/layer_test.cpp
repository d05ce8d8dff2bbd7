// Failures are compared as the document layer prints a failing layer block
// before it shifts the block line to the document's numbering:
// message(SectionAt) = "line <block line>: <text>", where the text of a line
// error carries its own "line <block line>: " and a structure error's does not.
#include "src/track/entries/layer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/song/float_order.hpp"
#include "src/track/layer_lines.hpp"
#include "src/track/value_parsers.hpp"
#include "track/block_lines.hpp"
#include "track/parse_results.hpp"

namespace melodrome::track {
namespace {

using song::Curve;
using song::PitchSegment;
using song::WavePoint;

Layer parsed_layer(std::string_view text) { return value_of(Layer::parse(block(text))); }

std::string layer_failure(std::string_view text) { return error_text_of(Layer::parse(block(text))); }

TEST(LayerBlock, PlainNote) {
  const Layer layer = parsed_layer("piano 0 0 1");
  ASSERT_EQ(layer.notes.size(), 1u);
  song::Note expected;
  expected.sound = "piano";
  expected.last_segment = {0, 1, Curve::ease()};
  EXPECT_EQ(layer.notes[0], expected);
  EXPECT_EQ(layer.notes[0].volume, 1.0f);
  EXPECT_TRUE(layer.name.empty());
}

TEST(LayerBlock, NoteOptions) {
  const Layer layer = parsed_layer(
      "piano 0 0 1 glide 2 ease-out volume 0.5\n"
      "piano 1 0 1 glide 2 volume 0.5\n"
      "piano 2 0 1 glide 2 glide 0\n"
      "piano 3 0 1 \"la   la\"\n"
      "piano 4 0 1 \"'la\" \"lo\"\n"
      "piano 5 0 1 arpeggio 0 4 7 rate 8 repeat +3\n"
      "piano 6 0 1 vol-ramp 0.5 ease-in\n"
      "piano 7 0 1 vol-ramp 0.5 vol-ramp 1\n"
      "piano 8 0 1 glide 3 linear volume 2\n");
  ASSERT_EQ(layer.notes.size(), 9u);
  const auto& n = layer.notes;
  EXPECT_EQ(n[0].last_segment, (PitchSegment{2, 1, Curve::ease_out_only()}));
  EXPECT_EQ(n[0].volume, 0.5f);
  EXPECT_EQ(n[1].last_segment, (PitchSegment{2, 1, Curve::ease()}));
  EXPECT_TRUE(n[2].segments.empty());
  EXPECT_EQ(n[2].last_segment, (PitchSegment{0, 1, Curve::ease()}));
  EXPECT_EQ(n[3].text, "la la");
  EXPECT_FALSE(n[3].text_mark);
  EXPECT_EQ(n[4].text, "lo");  // a later text replaces the words but keeps the mark
  EXPECT_TRUE(n[4].text_mark);
  EXPECT_EQ(n[5].arpeggio, (song::Arpeggio{{0, 4, 7}, 8}));
  EXPECT_EQ(n[5].pitch_repeat, 3u);
  EXPECT_EQ(n[5].volume_repeat, 3u);
  EXPECT_EQ(n[6].volume_curve, (std::vector<WavePoint>{{0, 1, Curve::ease_in_only()}, {1, 0.5f, Curve::linear()}}));
  EXPECT_TRUE(n[7].volume_curve.empty());
  EXPECT_EQ(n[8].last_segment, (PitchSegment{3, 1, Curve::linear()}));
}

TEST(LayerBlock, TrailingNoteTokenAfterACurveKeyword) {
  // Only one curve keyword follows a glide; a second one is not an option.
  EXPECT_EQ(layer_failure("piano 8 0 1 glide 3 linear linear"), "line 1: line 1: unexpected note token 'linear'");
}

TEST(LayerBlock, Placements) {
  const Layer layer = parsed_layer(
      "motif riff 4 bass transpose 12 tuning just\n"
      "motif riff 8 bass transpose 1 transpose 2\n"
      "subtrack drums 8 kit\n"
      "subtrack drums 16 transpose 2 tuning pelog\n"
      "subtrack drums 24 tuning pelog");
  ASSERT_EQ(layer.motifs.size(), 2u);
  EXPECT_EQ(layer.motifs[0], (song::MotifInstance{"riff", 4, "bass", 12, "just", {}, {}}));
  EXPECT_EQ(layer.motifs[1].transpose, 2.0f);
  ASSERT_EQ(layer.subtracks.size(), 3u);
  EXPECT_EQ(layer.subtracks[0], (song::SubtrackInstance{"drums", 8, "kit", 0, {}, {}, {}}));
  EXPECT_EQ(layer.subtracks[1], (song::SubtrackInstance{"drums", 16, {}, 2, "pelog", {}, {}}));
  EXPECT_EQ(layer.subtracks[2].sound, std::nullopt);
  EXPECT_EQ(layer.subtracks[2].tuning, "pelog");
}

TEST(LayerBlock, IndentedCurvesRefineTheNoteAbove) {
  const Layer layer = parsed_layer(
      "piano 0 0 4 glide 5 vol-ramp 0\n"
      "  pitch 0 0, 1 3\n"
      "@volume 0.5\n"
      "\tvolume 0 1 linear, 0.5 0.2\n"
      "\n"
      "piano 4 0 2\n"
      "  pitch 0 0 ease, 2 3 linear\n"
      "  pitch 0 1");
  ASSERT_EQ(layer.notes.size(), 2u);
  // The curve line replaces the glide, and the directive between does not end the note.
  EXPECT_EQ(layer.notes[0].last_segment, (PitchSegment{3, 4, Curve::ease()}));
  EXPECT_EQ(layer.notes[0].volume_curve,
            (std::vector<WavePoint>{{0, 1, Curve::linear()}, {0.5f, 0.2f, Curve::ease()}}));
  // A later pitch line replaces the earlier one, over the duration the first
  // one stretched to 4 beats.
  EXPECT_TRUE(layer.notes[1].segments.size() == 1u);
  EXPECT_EQ(layer.notes[1].segments[0], (PitchSegment{1, 0, Curve::linear()}));
  EXPECT_EQ(layer.notes[1].last_segment, (PitchSegment{0, 4, Curve::ease()}));
}

TEST(LayerBlock, PlacementOverridesAndTrim) {
  const Layer layer = parsed_layer(
      "motif riff 0 bass\n"
      "  note 0 skip\n"
      "  note 1 pitch 3 start 2 duration 4 glide 1 volume 0.5 text \"''la   la\"\n"
      "  note 1 pitch-curve 0 0, 1 3 linear\n"
      "  trim 0 9\n"
      "  trim 1 +2\n"
      "subtrack drums 8\n"
      "  note 18446744073709551615 text \"\"");
  ASSERT_EQ(layer.motifs.size(), 1u);
  const auto& overrides = layer.motifs[0].overrides;
  ASSERT_EQ(overrides.size(), 3u);
  song::NoteOverride skip;
  skip.skip = true;
  EXPECT_EQ(overrides[0], skip);
  song::NoteOverride values;
  values.index = 1;
  values.pitch = 3;
  values.start = 2;
  values.duration = 4;
  values.glide = 1;
  values.volume = 0.5f;
  values.text = "la la";  // every leading apostrophe goes, and no mark is kept
  EXPECT_EQ(overrides[1], values);
  EXPECT_EQ(overrides[2].pitch_curve, (std::vector<WavePoint>{{0, 0, Curve::ease()}, {1, 3, Curve::linear()}}));
  EXPECT_EQ(layer.motifs[0].trim, (song::PlacementTrim{1, 2}));
  ASSERT_EQ(layer.subtracks.size(), 1u);
  ASSERT_EQ(layer.subtracks[0].overrides.size(), 1u);
  EXPECT_EQ(layer.subtracks[0].overrides[0].index, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(layer.subtracks[0].overrides[0].text, "");
}

TEST(LayerBlock, Directives) {
  const Layer layer = parsed_layer(
      "@volume 0.5 @pan -0.3\n"
      "@ volume 0.9\n"
      "@@@ 1 2 3\n"
      "@mute\n"
      "  @solo yes\n"
      "@loop 4 skip 1\n"
      "@tuning just  intonation\n"
      "@root 432\n"
      "@effect reverb hall\n"
      "@effect lowpass 800 @effect echo 0.1 0.2 0.3");
  EXPECT_EQ(layer.volume, 0.5f);
  EXPECT_EQ(layer.pan, -0.3f);
  EXPECT_FALSE(layer.mute);
  EXPECT_TRUE(layer.solo);
  EXPECT_EQ(layer.loop, (LayerLoop{4, 1}));
  EXPECT_EQ(layer.tuning, "just  intonation");
  EXPECT_EQ(layer.root, 432.0f);
  EXPECT_EQ(layer.effects,
            (std::vector<song::Effect>{song::NamedReverb{"hall"}, song::Lowpass{800}, song::Echo{0.1f, 0.2f, 0.3f}}));

  EXPECT_EQ(parsed_layer("@loop 2").loop, (LayerLoop{2, 0}));
  EXPECT_EQ(parsed_layer("@loop 2 wrap").loop, (LayerLoop{2, 0, true}));
  EXPECT_EQ(parsed_layer("@loop 4 skip 1 wrap").loop, (LayerLoop{4, 1, true}));
  EXPECT_EQ(parsed_layer("@tuning").tuning, "");
  EXPECT_EQ(parsed_layer("@mute on @mute").mute, false);  // a later directive overwrites
}

TEST(LayerBlock, VolumeBinding) {
  Layer layer = parsed_layer("@volume 0.7\n@volume param intensity");
  EXPECT_EQ(layer.volume, 0.7f);
  EXPECT_EQ(layer.volume_binding, (VolumeBinding{"intensity", 1}));
  layer = parsed_layer("@volume param intensity 0.5 extra");
  EXPECT_EQ(layer.volume_binding, (VolumeBinding{"intensity", 0.5f}));
  layer = parsed_layer("@volume param intensity\n@volume 0.8 extra");
  EXPECT_EQ(layer.volume, 0.8f);
  EXPECT_EQ(layer.volume_binding, std::nullopt);
}

TEST(LayerBlock, NotesSortStablyByStartInTheTotalOrder) {
  const Layer layer = parsed_layer(
      "a 2 0 1\n"
      "b 0 0 1\n"
      "c 1 0 1\n"
      "d 0 0 1\n"
      "e -0 0 1\n"
      "f nan 0 1\n"
      "g -nan 0 1\n"
      "h -inf 0 1\n"
      "i 0 0 1\n"
      "j 1 0 1");
  std::string order;
  for (const auto& note : layer.notes) order += note.sound;
  EXPECT_EQ(order,
            "gheb"
            "di"
            "cja"
            "f");
  // Placements keep their written order.
  const Layer placed = parsed_layer("motif b 4 s\nmotif a 0 s");
  EXPECT_EQ(placed.motifs[0].motif, "b");
}

TEST(LayerBlock, SortingManyNotesMatchesAStableSortOfTheWrittenOrder) {
  // Enough notes, with many equal starts, to exercise long permutation cycles.
  const std::string_view starts[] = {"3", "-0", "0", "1e30", "-2", "nan", "0.5", "-nan", "3", "inf"};
  std::vector<std::string> lines;
  std::vector<song::Note> expected;
  std::uint32_t state = 12345;
  for (int i = 0; i < 2000; ++i) {
    state = state * 1664525u + 1013904223u;
    const std::string sound = fmt::format("n{}", i);
    const std::string_view start = starts[(state >> 16) % std::size(starts)];
    std::string line = sound;
    line.append(" ").append(start).append(" 0 1");
    lines.push_back(std::move(line));
    song::Note note;
    note.sound = sound;
    note.start = *read_float(start);
    expected.push_back(std::move(note));
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const song::Note& a, const song::Note& b) { return song::total_order_less(a.start, b.start); });
  const auto layer = Layer::parse(views(lines));
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->notes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(layer->notes[i].sound, expected[i].sound) << i;
}

TEST(LayerBlock, RenameReferences) {
  Layer layer = parsed_layer(
      "lead 0 0 1\n"
      "pad 0 0 1\n"
      "motif riff 0 lead tuning just\n"
      "motif other 0 pad\n"
      "subtrack drums 0 lead tuning just\n"
      "subtrack keep 0\n"
      "@tuning just\n"
      "@effect reverb hall\n"
      "@effect reverb 0.5 0.5 0.5");
  layer.name = "drums";
  const std::map<std::string, std::string, std::less<>> renames = {{"lead", "lib::lead"},
                                                                   {"just", "lib::just"},
                                                                   {"riff", "lib::riff"},
                                                                   {"drums", "lib::drums"},
                                                                   {"hall", "lib::hall"}};
  layer.rename_references(renames);
  EXPECT_EQ(layer.name, "lib::drums");
  EXPECT_EQ(layer.tuning, "lib::just");
  EXPECT_EQ(layer.notes[0].sound, "lib::lead");
  EXPECT_EQ(layer.notes[1].sound, "pad");
  EXPECT_EQ(layer.motifs[0], (song::MotifInstance{"lib::riff", 0, "lib::lead", 0, "lib::just", {}, {}}));
  EXPECT_EQ(layer.motifs[1], (song::MotifInstance{"other", 0, "pad", 0, {}, {}, {}}));
  EXPECT_EQ(layer.subtracks[0], (song::SubtrackInstance{"lib::drums", 0, "lib::lead", 0, "lib::just", {}, {}}));
  EXPECT_EQ(layer.subtracks[1], (song::SubtrackInstance{"keep", 0, {}, 0, {}, {}, {}}));
  EXPECT_EQ(layer.effects[0], song::Effect{song::NamedReverb{"lib::hall"}});
}

TEST(LayerBlock, Messages) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Directives.
      {"@volume", "line 1: line 1: @volume needs a value or 'param <name>'"},
      {"@volume param", "line 1: line 1: @volume param needs a parameter name"},
      {"@volume loud", "line 1: line 1: invalid number for volume: 'loud'"},
      {"@volume param p x", "line 1: line 1: invalid number for volume scale: 'x'"},
      {"@pan", "line 1: line 1: invalid number for pan: ''"},
      {"@pan 0.5 0.6", "line 1: line 1: invalid number for pan: '0.5 0.6'"},
      {"@mute maybe", "line 1: line 1: invalid bool for mute: 'maybe'"},
      {"@solo True", "line 1: line 1: invalid bool for solo: 'True'"},
      {"@loop", "line 1: line 1: loop needs a length"},
      {"@loop x", "line 1: line 1: invalid number for loop: 'x'"},
      {"@loop 4 1", "line 1: line 1: unexpected loop token '1'"},
      {"@loop 4 skip", "line 1: line 1: loop skip needs a value"},
      {"@loop 4 skip x", "line 1: line 1: invalid number for skip: 'x'"},
      {"@loop 4 skip 1 2", "line 1: line 1: extra tokens after loop skip"},
      {"@loop 4 wrap skip 1", "line 1: line 1: extra tokens after loop wrap"},
      {"@root", "line 1: line 1: invalid number for root: ''"},
      {"@effect", "line 1: line 1: effect needs a type"},
      {"@effect chorus", "line 1: line 1: unknown effect 'chorus'"},
      {"@effect echo 0.1", "line 1: line 1: effect 'echo' missing feedback"},
      {"@gain 1", "line 1: line 1: unknown layer directive 'gain'"},
      {"@Volume 1", "line 1: line 1: unknown layer directive 'Volume'"},
      {"@volume 0.5 @pan x", "line 1: line 1: invalid number for pan: 'x'"},
      // Placement lines.
      {"motif", "line 1: line 1: motif needs a name"},
      {"motif riff", "line 1: line 1: motif needs start"},
      {"motif riff x", "line 1: line 1: invalid number for start: 'x'"},
      {"motif riff 4", "line 1: line 1: motif needs a sound"},
      {"motif riff 4 bass transpose", "line 1: line 1: transpose needs a value"},
      {"motif riff 4 bass transpose up", "line 1: line 1: invalid number for transpose: 'up'"},
      {"motif riff 4 bass tuning", "line 1: line 1: tuning needs a name"},
      {"motif riff 4 bass loud", "line 1: line 1: unexpected motif token 'loud'"},
      {"subtrack", "line 1: line 1: subtrack needs a name"},
      {"subtrack drums", "line 1: line 1: subtrack needs start"},
      {"subtrack drums soon", "line 1: line 1: invalid number for start: 'soon'"},
      {"subtrack drums 8 transpose 2 kit", "line 1: line 1: unexpected subtrack token 'kit'"},
      {"subtrack drums 8 kit tuning", "line 1: line 1: tuning needs a name"},
      {"subtrack drums 8 transpose", "line 1: line 1: transpose needs a value"},
      {"loop.wav 0 0 1",
       "line 1: line 1: audio clips were replaced by sampler sounds: define a '## <name>' block with "
       "'@sample \"loop.wav\"' under '# Sounds' and place it as a note"},
      {"Loop.WAV 0 0 1",
       "line 1: line 1: audio clips were replaced by sampler sounds: define a '## <name>' block with "
       "'@sample \"Loop.WAV\"' under '# Sounds' and place it as a note"},
      // Note lines.
      {"piano", "line 1: line 1: note needs start"},
      {"piano 0", "line 1: line 1: note needs pitch"},
      {"piano 0 0", "line 1: line 1: note needs duration"},
      {"piano x 0 1", "line 1: line 1: invalid number for start: 'x'"},
      {"piano 0 C4 1", "line 1: line 1: invalid number for pitch: 'C4'"},
      {"piano 0 0 1/2", "line 1: line 1: invalid number for duration: '1/2'"},
      {"pitch 0 0, 1 3", "line 1: line 1: invalid number for pitch: '0,'"},
      {"piano 0 0 1 @volume 0.5", "line 1: line 1: unexpected note token '@volume'"},
      {"piano 0 0 1 \"la", "line 1: line 1: unterminated note text (missing '\"')"},
      {"piano 0 0 1 glide", "line 1: line 1: glide needs an offset"},
      {"piano 0 0 1 glide up", "line 1: line 1: invalid number for glide: 'up'"},
      {"piano 0 0 1 volume", "line 1: line 1: volume needs a value"},
      {"piano 0 0 1 volume loud", "line 1: line 1: invalid number for volume: 'loud'"},
      {"piano 0 0 1 vol-ramp", "line 1: line 1: vol-ramp needs a target factor"},
      {"piano 0 0 1 vol-ramp down", "line 1: line 1: invalid number for vol-ramp: 'down'"},
      {"piano 0 0 1 arpeggio", "line 1: line 1: arpeggio needs an offset"},
      {"piano 0 0 1 arpeggio rate 8", "line 1: line 1: arpeggio needs an offset"},
      {"piano 0 0 1 arpeggio 0 4 7", "line 1: line 1: arpeggio needs 'rate <steps per second>'"},
      {"piano 0 0 1 arpeggio 0 4 7 rate 0", "line 1: line 1: arpeggio needs 'rate <steps per second>'"},
      {"piano 0 0 1 arpeggio 0 4 7 rate", "line 1: line 1: arpeggio rate needs a value"},
      {"piano 0 0 1 arpeggio 0 x rate 8", "line 1: line 1: invalid number for arpeggio offset: 'x'"},
      {"piano 0 0 1 arpeggio 0 rate fast", "line 1: line 1: invalid number for arpeggio rate: 'fast'"},
      {"piano 0 0 1 repeat", "line 1: line 1: repeat needs a count"},
      {"piano 0 0 1 repeat -2", "line 1: line 1: invalid repeat count '-2'"},
      {"piano 0 0 1 repeat 4294967296", "line 1: line 1: invalid repeat count '4294967296'"},
      {"piano 0 0 1 legato", "line 1: line 1: unexpected note token 'legato'"},
      // Indented lines: structure errors print right after the block line.
      {"  pitch 0 0, 1 3", "line 1: indented pitch/volume curve without a preceding note"},
      {"motif riff 0 bass\n  pitch 0 0, 1 3", "line 2: indented pitch/volume curve without a preceding note"},
      {"subtrack drums 0\n\tvolume 0 1", "line 2: indented pitch/volume curve without a preceding note"},
      {"  note 0 skip", "line 1: indented override without a preceding motif or subtrack instance"},
      {"piano 0 0 1\n\n  note 0 skip", "line 3: indented override without a preceding motif or subtrack instance"},
      // Curve lines.
      {"piano 0 0 1\n  pitch", "line 2: line 2: note curve needs points"},
      {"piano 0 0 1\n  volume 0 1,", "line 2: line 2: envelope point needs '<x> <y> [curve]'"},
      {"piano 0 0 1\n  pitch 0 x", "line 2: line 2: invalid number for envelope y: 'x'"},
      {"piano 0 0 1\n  pitch 0 0 bendy",
       "line 2: line 2: unknown curve 'bendy' (expected linear, ease-in, ease-out or ease)"},
      // Override lines.
      {"motif riff 0 bass\n  note", "line 2: line 2: note override needs an index"},
      {"motif riff 0 bass\n  note -1", "line 2: line 2: invalid index for note index: '-1'"},
      {"motif riff 0 bass\n  note 2 transpose 3", "line 2: line 2: unknown override field 'transpose'"},
      {"motif riff 0 bass\n  note 2 transpose", "line 2: line 2: override 'transpose' needs a value"},
      {"motif riff 0 bass\n  note 2 pitch", "line 2: line 2: override 'pitch' needs a value"},
      {"motif riff 0 bass\n  note 2 pitch x", "line 2: line 2: invalid number for pitch: 'x'"},
      {"motif riff 0 bass\n  note 2 volume loud", "line 2: line 2: invalid number for volume: 'loud'"},
      {"motif riff 0 bass\n  note 2 text", "line 2: line 2: override 'text' needs a value"},
      {"motif riff 0 bass\n  note 2 text la", "line 2: line 2: override text must be quoted"},
      {"motif riff 0 bass\n  note 2 text \"la la", "line 2: line 2: unterminated note text (missing '\"')"},
      {"motif riff 0 bass\n  note 2 pitch-curve", "line 2: line 2: envelope point needs '<x> <y> [curve]'"},
      {"motif riff 0 bass\n  note 2 pitch-curve 0 0, 1 x", "line 2: line 2: invalid number for envelope y: 'x'"},
      {"motif riff 0 bass\n  trim", "line 2: line 2: trim needs <from> <count>"},
      {"motif riff 0 bass\n  trim 1", "line 2: line 2: trim needs <from> <count>"},
      {"motif riff 0 bass\n  trim x 2", "line 2: line 2: invalid index for trim from: 'x'"},
      {"motif riff 0 bass\n  trim 1 -2", "line 2: line 2: invalid index for trim count: '-2'"},
      {"motif riff 0 bass\n  trim 1 2 3", "line 2: line 2: trim takes only <from> <count>"},
      {"subtrack drums 0\n  skip 1", "line 2: line 2: placement override must be 'note' or 'trim', got 'skip'"},
      // The first failure ends the block.
      {"piano 0 0 1\n\npiano x 0 1\npiano y 0 1", "line 3: line 3: invalid number for start: 'x'"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(layer_failure(text), expected) << text;
}

TEST(LayerBlock, AudioFileNames) {
  const std::pair<std::string_view, bool> cases[] = {
      {"loop.wav", true}, {"a.b.Mp3", true}, {"x.OGG", true},    {"y.flac", true},     {".wav", true},
      {"wav", false},     {"x.", false},     {"x.flac2", false}, {"x.wav.txt", false}, {"", false}};
  for (const auto& [token, audio] : cases) EXPECT_EQ(is_audio_filename(token), audio) << token;
}

TEST(LayerBlock, SplitDirectives) {
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"@volume 0.5 @pan -0.3", {"volume 0.5", "pan -0.3"}},
      {"@ volume 0.5", {}},
      {"@", {}},
      {"@1 @volume", {"volume"}},
      {"@@mute", {"mute"}},
      {"@tuning a@b", {"tuning a", "b"}},
      {"@solo@mute", {"solo", "mute"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(split_directives(text), expected) << text;
}

TEST(LayerBlock, EmptyAndBlankBodiesAreEmptyLayers) {
  EXPECT_TRUE(Layer::parse({}));
  const std::string_view blank[] = {"", "   ", "\t"};
  EXPECT_TRUE(Layer::parse(blank));
}

}  // namespace
}  // namespace melodrome::track
