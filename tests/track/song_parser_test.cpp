/*
 * Checks how a song block's lines become a song::Song. Each line must be an '@' directive, blank
 * lines are skipped, and failures report the line counted inside the block. The helpers parse the
 * lines with parse_song, then either take the value or print the error through the shared result
 * helpers. The tests cover each directive's error text, which directives are overwritten by later
 * lines and which collect, how markers sort, and the fixed order of jump clauses.
 */
#include "src/track/song_parser.hpp"
#include "tests/track/block_lines.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "track/parse_results.hpp"

namespace melodrome::track {
namespace {

using Lines = std::vector<std::string>;

// Both helpers parse the same lines through views; one keeps the value and the other keeps the
// printed error.
song::Song parsed_song(const Lines& lines) { return value_of(parse_song(views(lines))); }

std::string error_text(const Lines& lines) { return error_text_of(parse_song(views(lines))); }

// In each case the failing line is the last one, so that line is printed when the text does not
// match.
TEST(SongBlock, EveryFailurePrintsItsMessageWithTheLineInsideTheBlock) {
  // The directive name is the text before the first space, so '@' and '@ tempo' both name an empty
  // directive. '@Tempo' shows that names are case-sensitive, and a song's @volume accepts only a
  // parameter binding.
  const std::pair<Lines, std::string_view> cases[] = {
      {{"@layer a", "", "tempo 120"}, "line 3: expected an '@' directive, got 'tempo'"},
      {{"@import lib.track"}, "line 1: '@import' belongs in the document header, not inside a song"},
      {{"@Tempo 120"}, "line 1: unknown global directive 'Tempo'"},
      {{"@"}, "line 1: unknown global directive ''"},
      {{"@ tempo 120"}, "line 1: unknown global directive ''"},
      // @tempo
      {{"@tempo"}, "line 1: @tempo needs a value or 'param <name>'"},
      {{"@tempo fast"}, "line 1: invalid number for tempo: 'fast'"},
      {{"@tempo 120 fast"}, "line 1: invalid number for end tempo: 'fast'"},
      {{"@tempo param"}, "line 1: @tempo param needs a parameter name"},
      {{"@tempo param energy x"}, "line 1: invalid number for tempo scale: 'x'"},
      // @signature
      {{"@signature"}, "line 1: @signature needs <beats_per_bar> [beat_unit]"},
      {{"@signature 6 8 2"}, "line 1: @signature takes only <beats_per_bar> [beat_unit]"},
      {{"@signature 0"}, "line 1: invalid positive integer for beats_per_bar: '0'"},
      {{"@signature 3 -4"}, "line 1: invalid positive integer for beat_unit: '-4'"},
      // @seed and @length read the whole argument
      {{"@seed -1"}, "line 1: invalid seed '-1'"},
      {{"@seed"}, "line 1: invalid seed ''"},
      {{"@seed 4294967296"}, "line 1: invalid seed '4294967296'"},
      {{"@seed 1 2"}, "line 1: invalid seed '1 2'"},
      {{"@length 16 beats"}, "line 1: invalid number for length: '16 beats'"},
      {{"@length"}, "line 1: invalid number for length: ''"},
      // @marker
      {{"@marker"}, "line 1: @marker needs a beat"},
      {{"@marker soon chorus"}, "line 1: invalid number for marker beat: 'soon'"},
      {{"@marker 8"}, "line 1: @marker needs a name"},
      {{"@marker 8 16"}, "line 1: marker name '16' is a number, which a jump target could not tell apart from a beat"},
      {{"@marker 8 NaN"},
       "line 1: marker name 'NaN' is a number, which a jump target could not tell apart from a beat"},
      {{"@marker 8 chorus", "@marker 12 chorus"}, "line 2: marker 'chorus' is defined twice in this song"},
      // @param
      {{"@param"}, "line 1: @param needs a name"},
      {{"@param energy 0.5 x"}, "line 1: @param takes only <name> [default]"},
      {{"@param energy high"}, "line 1: invalid number for param default: 'high'"},
      // @jump and @jump-at targets
      {{"@jump"}, "line 1: @jump needs a target"},
      {{"@jump-at"}, "line 1: @jump-at needs a beat or marker name"},
      {{"@jump-at chorus"}, "line 1: @jump-at needs a target"},
      // jump clauses, with the label of the directive
      {{"@jump outro soon"}, "line 1: invalid number for jump skip: 'soon'"},
      {{"@jump-at 8 outro soon"}, "line 1: invalid number for jump-at skip: 'soon'"},
      {{"@jump outro tempo"}, "line 1: jump 'tempo' needs a value"},
      {{"@jump-at 8 outro tempo"}, "line 1: jump-at 'tempo' needs a value"},
      {{"@jump outro tempo fast"}, "line 1: invalid number for jump tempo: 'fast'"},
      {{"@jump outro tempo \xC3\x97x"}, "line 1: invalid number for jump tempo carry factor: 'x'"},
      {{"@jump outro tempo *"}, "line 1: invalid number for jump tempo carry factor: ''"},
      {{"@jump outro via"}, "line 1: jump 'via' needs a motif name"},
      {{"@jump outro via sting"}, "line 1: jump 'via' needs 'sound <name>'"},
      {{"@jump outro via sting bell"}, "line 1: expected 'sound', got 'bell'"},
      {{"@jump outro via sting sound"}, "line 1: jump 'via sound' needs a sound name"},
      {{"@jump-at 8 outro via sting sound"}, "line 1: jump-at 'via sound' needs a sound name"},
      {{"@jump outro via sting sound bell tempo 90"}, "line 1: expected 'if', got 'tempo'"},
      {{"@jump outro 4 8"}, "line 1: expected 'if', got '8'"},
      {{"@jump outro if"}, "line 1: condition needs a source"},
      {{"@jump outro if plays"}, "line 1: condition needs a comparison"},
      {{"@jump outro if intensity => 1"}, "line 1: unknown comparison '=>'"},
      {{"@jump outro if plays >="}, "line 1: condition needs a value"},
      {{"@jump outro if plays > 1.5"}, "line 1: plays condition needs a whole number, got '1.5'"},
      {{"@jump outro if plays > -1"}, "line 1: plays condition needs a whole number, got '-1'"},
      {{"@jump outro if plays > 4294967296"}, "line 1: plays condition needs a whole number, got '4294967296'"},
      {{"@jump outro if random < half"}, "line 1: invalid number for condition value: 'half'"},
      {{"@jump outro if random < 0.5 now"}, "line 1: extra tokens after condition"},
      // @volume: only a binding
      {{"@volume"}, "line 1: a song's @volume needs 'param <name> [scale]'"},
      {{"@volume 0.5"}, "line 1: a song's @volume needs 'param <name> [scale]'"},
      {{"@volume param"}, "line 1: @volume param needs a parameter name"},
      {{"@volume param duck loud"}, "line 1: invalid number for volume scale: 'loud'"},
      // @stinger
      {{"@stinger"}, "line 1: @stinger needs a motif name"},
      {{"@stinger chime"}, "line 1: @stinger needs a sound name"},
      {{"@stinger chime bell at beat"}, "line 1: @stinger takes only <motif> <sound>"},
  };
  // Plays counts and seeds must be whole and fit in 32 unsigned bits, so 4294967296 fails for
  // both. A NaN marker name is still rejected as a number.
  for (const auto& [lines, text] : cases) {
    EXPECT_EQ(error_text(lines), text) << "input: " << lines.back();
  }
}

// Each @layer line adds a name, including empty and repeated names, with inner spaces kept and the
// ends trimmed. The blank line adds nothing, so six lines give five layers.
TEST(SongBlock, OnlyLayersGivesTheDefaultSong) {
  song::Song expected;
  expected.layers = {"drums", "my layer", "", "@x", "drums"};
  EXPECT_EQ(parsed_song({"@layer drums", "  @layer my layer  ", "@layer", "", "@layer @x", "@layer\tdrums"}), expected);
}

TEST(SongBlock, UnicodeWhiteSpaceSeparatesAndTrims) {
  // U+00A0 no-break space and U+3000 ideographic space.
  const auto song =
      parsed_song({"\xC2\xA0@tempo\xC2\xA0"
                   "90\xE3\x80\x80",
                   "@layer\xE3\x80\x80lead"});
  // The trailing U+3000 is trimmed off the bpm, so 90 parses.
  EXPECT_EQ(song.tempo.bpm, 90.0f);
  EXPECT_EQ(song.layers, std::vector<std::string>{"lead"});
}

// The second number is read only when the bpm is above zero, and is then stored as a ratio to it:
// 180 over 120 gives 1.5, and 50 over 100 gives 0.5. Any tokens after it are ignored.
TEST(SongBlock, TempoReadsTheEndTempoOnlyAboveZero) {
  // With a bpm of 0 or -5 the end token is never read, so even 'x' is not an error.
  const std::pair<std::string, song::SongTempo> cases[] = {
      {"@tempo 120 180", {120.0f, 1.5f}}, {"@tempo 0 180", {0.0f, 1.0f}},        {"@tempo -5 x", {-5.0f, 1.0f}},
      {"@tempo 90", {90.0f, 1.0f}},       {"@tempo 100 50 x y", {100.0f, 0.5f}},
  };
  for (const auto& [line, tempo] : cases) EXPECT_EQ(parsed_song({line}).tempo, tempo) << line;
  // A NaN bpm is not above zero either: the end tempo stays unread.
  EXPECT_EQ(parsed_song({"@tempo nan x"}).tempo.ratio, 1.0f);
}

// A binding leaves the earlier bpm as it was, defaults its scale to 1 and ignores extra tokens. A
// later plain @tempo drops the binding.
TEST(SongBlock, TempoBindingKeepsTheBpmAndALaterTempoRemovesIt) {
  auto song = parsed_song({"@tempo 100", "@tempo param energy 2 extra"});
  EXPECT_EQ(song.tempo, (song::SongTempo{100.0f, 1.0f}));
  EXPECT_EQ(song.tempo_binding, (song::TempoBinding{"energy", 2.0f}));
  EXPECT_EQ(parsed_song({"@tempo param energy"}).tempo_binding, (song::TempoBinding{"energy", 1.0f}));
  song = parsed_song({"@tempo param energy 2", "@tempo 90"});
  EXPECT_FALSE(song.tempo_binding);
  EXPECT_EQ(song.tempo.bpm, 90.0f);
}

// A later @volume binding replaces the earlier one and gets scale 1 when none is given. Stingers
// are appended in line order, duplicates are kept, and any white space splits them.
TEST(SongBlock, AVolumeBindingIsReplacedByALaterOneAndStingersCollect) {
  const auto song = parsed_song({"@volume param duck 2", "@stinger chime bell", "@volume param music",
                                 "@stinger  hit\tdrum", "@stinger chime bell"});
  EXPECT_EQ(song.volume_binding, (song::VolumeBinding{"music", 1.0f}));
  EXPECT_EQ(song.stingers, (std::vector<song::Stinger>{{"chime", "bell"}, {"hit", "drum"}, {"chime", "bell"}}));
  EXPECT_EQ(parsed_song({"@volume param duck 0.5"}).volume_binding, (song::VolumeBinding{"duck", 0.5f}));
}

// A leading '+' is accepted for signature and seed, the beat unit defaults to 4, and the seed
// covers the full unsigned 32-bit range. A later @seed or @param overwrites the earlier value.
TEST(SongBlock, SignatureSeedLengthAndParams) {
  EXPECT_EQ(parsed_song({"@signature 3"}).signature, (song::Signature{3, 4}));
  EXPECT_EQ(parsed_song({"@signature +6 8"}).signature, (song::Signature{6, 8}));
  EXPECT_EQ(parsed_song({"@seed +7"}).seed, 7u);
  EXPECT_EQ(parsed_song({"@seed 0"}).seed, 0u);
  EXPECT_EQ(parsed_song({"@seed 4294967295"}).seed, 4294967295u);
  EXPECT_EQ(parsed_song({"@seed 1", "@seed 2"}).seed, 2u);
  EXPECT_EQ(parsed_song({"@length 16"}).length, 16.0f);
  const auto song = parsed_song({"@param energy", "@param mood 0.5", "@param energy 0.25"});
  EXPECT_EQ(song.params, (std::map<std::string, float, std::less<>>{{"energy", 0.25f}, {"mood", 0.5f}}));
}

// Markers sort in total order: -nan first, -0 before 0, nan last, and equal beats in line order. A
// token after the name is ignored.
TEST(SongBlock, MarkersSortByBeatInTotalOrderKeepingLineOrderForEqualBeats) {
  const auto song = parsed_song({"@marker 8 b extra", "@marker 4 a", "@marker 8 c", "@marker 0 zero",
                                 "@marker -0 minus", "@marker nan late", "@marker -nan early"});
  std::vector<std::string> names;
  for (const auto& marker : song.markers) names.push_back(marker.name);
  EXPECT_EQ(names, (std::vector<std::string>{"early", "minus", "zero", "a", "b", "c", "late"}));
  // Names that merely contain digits are names.
  EXPECT_EQ(parsed_song({"@marker 1 verse2", "@marker 2 1,5", "@marker 3 0x10"}).markers.size(), 3u);
}

// Clauses follow the target in a fixed order: skip beats, tempo, via <motif> sound <name>, then if
// <condition>. Any clause may be left out, and a clause out of order is reported as an expected
// 'if'.
TEST(SongBlock, JumpClausesInTheirFixedOrder) {
  // The multi-byte prefix before 1.5 is read like '*' as a carry factor, '+1e3' reads as 1000, and
  // a bare tempo number is absolute.
  const auto song = parsed_song({
      "@jump outro",
      "@jump outro 4 tempo \xC3\x97"
      "1.5 via sting sound bell if plays >= 2",
      "@jump outro tempo *0.5",
      "@jump outro tempo 90 if energy != +1e3",
      "@jump outro if random < 0.5",
      "@jump outro via sting sound bell",
  });
  using song::Jump;
  const std::vector<Jump> expected = {
      Jump{"outro", 0.0f, song::NoTempoChange{}, std::nullopt, std::nullopt},
      Jump{"outro", 4.0f, song::CarryTempo{1.5f}, song::JumpTransition{"sting", "bell"},
           song::JumpCondition{song::PlaysSource{}, song::Comparison::GreaterOrEqual, 2.0f}},
      Jump{"outro", 0.0f, song::CarryTempo{0.5f}, std::nullopt, std::nullopt},
      Jump{"outro", 0.0f, song::AbsoluteTempo{90.0f}, std::nullopt,
           song::JumpCondition{song::ParamSource{"energy"}, song::Comparison::NotEqual, 1000.0f}},
      Jump{"outro", 0.0f, song::NoTempoChange{}, std::nullopt,
           song::JumpCondition{song::RandomSource{}, song::Comparison::Less, 0.5f}},
      Jump{"outro", 0.0f, song::NoTempoChange{}, song::JumpTransition{"sting", "bell"}, std::nullopt},
  };
  // The jumps keep their line order.
  EXPECT_EQ(song.jumps, expected);
}

// Each of the six comparison operators maps to its enum value, and the plays count accepts a
// leading '+'.
TEST(SongBlock, ComparisonsAndPlaysCounts) {
  const std::pair<std::string, song::Comparison> cases[] = {
      {"<", song::Comparison::Less},    {"<=", song::Comparison::LessOrEqual},
      {">", song::Comparison::Greater}, {">=", song::Comparison::GreaterOrEqual},
      {"==", song::Comparison::Equal},  {"!=", song::Comparison::NotEqual},
  };
  for (const auto& [text, comparison] : cases) {
    const auto song = parsed_song({"@jump outro if plays " + text + " +3"});
    ASSERT_EQ(song.jumps.size(), 1u);
    EXPECT_EQ(song.jumps[0].condition, (song::JumpCondition{song::PlaysSource{}, comparison, 3.0f})) << text;
  }
}

// A numeric position, including -inf, becomes a beat. 'chorus' is kept as a name even though no
// marker defines it.
TEST(SongBlock, JumpAtPositionIsABeatOrAMarkerNameNeverLookedUp) {
  const auto song = parsed_song({"@jump-at chorus outro", "@jump-at 32 outro 2 tempo *2", "@jump-at -inf intro"});
  ASSERT_EQ(song.jump_ats.size(), 3u);
  EXPECT_EQ(song.jump_ats[0].at, song::SongPosition{std::string("chorus")});
  EXPECT_EQ(song.jump_ats[0].jump.target, "outro");
  EXPECT_EQ(song.jump_ats[1].at, song::SongPosition{32.0f});
  EXPECT_EQ(song.jump_ats[1].jump, (song::Jump{"outro", 2.0f, song::CarryTempo{2.0f}, std::nullopt, std::nullopt}));
  EXPECT_EQ(song.jump_ats[2].at, song::SongPosition{-std::numeric_limits<float>::infinity()});
  EXPECT_TRUE(song.markers.empty());
}

// Ten thousand nines overflow a float and give an infinite bpm rather than an error.
TEST(SongBlock, ATempoBeyondAnyFloatIsInfinite) {
  const std::string huge(10000, '9');
  EXPECT_EQ(parsed_song({"@tempo " + huge}).tempo.bpm, std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace melodrome::track
