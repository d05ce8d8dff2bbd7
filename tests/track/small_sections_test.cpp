/// Snapshots, subtitle tracks and reverb presets: three small block kinds that
/// report their failures whole, with the line counted inside the block.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/track/entries/reverb_preset.hpp"
#include "tests/track/block_lines.hpp"
#include "src/track/entries/snapshot.hpp"
#include "src/track/entries/subtitle.hpp"
#include "track/parse_results.hpp"

namespace melodrome::track {
namespace {

using Lines = std::vector<std::string>;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Parses the lines as a T block and gives its printed error, or "(parsed)" when it succeeds.
template <class T>
std::string error_text(const Lines& lines) {
  return error_text_of(T::parse(views(lines)));
}

// Parses the lines as a T block and gives the value; a failure fails the test and yields a default
// T.
template <class T>
T parsed(const Lines& lines) {
  return value_of(T::parse(views(lines)));
}

TEST(SmallSections, EveryFailurePrintsItsMessageWithTheLineInsideTheBlock) {
  const std::pair<Lines, std::string_view> snapshot_cases[] = {
      {{"intensity"}, "line 1: snapshot entry needs '<param> <value>'"},
      {{"a 1", "", "intensity 0.8 extra"}, "line 3: invalid snapshot value '0.8 extra'"},
      {{"intensity 1,5"}, "line 1: invalid snapshot value '1,5'"},
  };
  for (const auto& [lines, text] : snapshot_cases) EXPECT_EQ(error_text<Snapshot>(lines), text);

  const std::pair<Lines, std::string_view> subtitle_cases[] = {
      {{"1 hi", "x"}, "line 2: invalid number for subtitle beat: 'x'"},
      {{"", "1,5 la la"}, "line 2: invalid number for subtitle beat: '1,5'"},
  };
  for (const auto& [lines, text] : subtitle_cases) EXPECT_EQ(error_text<SubtitleTrack>(lines), text);

  // Reverb keys are matched case-sensitively, and a missing value is reported as an empty one.
  const std::pair<Lines, std::string_view> reverb_cases[] = {
      {{"size 0.3"}, "line 1: unknown reverb key 'size'"},
      {{"mix 0.2", "size big"}, "line 2: invalid reverb value 'big'"},
      {{"mix"}, "line 1: invalid reverb value ''"},
      {{"mix 0.2 0.3"}, "line 1: invalid reverb value '0.2 0.3'"},
      {{"Mix 0.2"}, "line 1: unknown reverb key 'Mix'"},
  };
  for (const auto& [lines, text] : reverb_cases) EXPECT_EQ(error_text<ReverbPreset>(lines), text);
}

TEST(Snapshot, ValuesByNameWithTheLastLineWinning) {
  EXPECT_TRUE(parsed<Snapshot>({}).values.empty());
  EXPECT_TRUE(parsed<Snapshot>({"", "  "}).values.empty());
  // A repeated key keeps its last value, surrounding white space is trimmed, a tab separates, and
  // -inf is accepted. The two bytes between calm and 1 also separate, since the map holds calm at
  // 1.
  const auto snapshot = parsed<Snapshot>({"intensity 0.8", "mood\t-inf", "  tension   2  ", "intensity 0.25",
                                          "calm\xC2\xA0"
                                          "1"});
  EXPECT_EQ(snapshot.values, (std::map<std::string, float, std::less<>>{
                                 {"calm", 1.0f}, {"intensity", 0.25f}, {"mood", -kInf}, {"tension", 2.0f}}));
}

TEST(Subtitles, BeatThenTextWithInnerSpacingKept) {
  // The text after the beat keeps its inner spacing, and a beat on its own gives empty text.
  EXPECT_EQ(*parse_subtitle_line("4 Hello there", 1), (Subtitle{"Hello there", 4.0f}));
  EXPECT_EQ(*parse_subtitle_line("8", 1), (Subtitle{"", 8.0f}));
  EXPECT_EQ(*parse_subtitle_line("2.5\tla   la  la", 1), (Subtitle{"la   la  la", 2.5f}));
  EXPECT_TRUE(parsed<SubtitleTrack>({"", " ", ""}).subtitles.empty());
}

TEST(Subtitles, SortedByBeatInTotalOrderKeepingLineOrderForEqualBeats) {
  // Beats sort in total order: -nan first, -0 before 0, and nan last. Equal beats keep their line
  // order.
  const auto track = parsed<SubtitleTrack>(
      {"8 eight", "4 first four", "nan late", "0 zero", "4 second four", "-0 minus zero", "-nan early"});
  std::vector<std::string> texts;
  for (const auto& subtitle : track.subtitles) texts.push_back(subtitle.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"early", "minus zero", "zero", "first four", "second four", "eight", "late"}));
}

TEST(ReverbPreset, DefaultsClampsAndOverwrites) {
  // The four values are room size, decay, mix and predelay, in that order, as the single-key cases
  // below show.
  EXPECT_EQ(parsed<ReverbPreset>({}), (ReverbPreset{0.5f, 0.7f, 0.4f, 0.01f}));
  // Values below zero clamp to 0 and mix clamps to at most 1. A NaN predelay becomes 0, while an
  // infinite predelay is kept.
  const std::pair<std::string, ReverbPreset> cases[] = {
      {"mix 1.5", {0.5f, 0.7f, 1.0f, 0.01f}},       {"decay -2", {0.5f, 0.0f, 0.4f, 0.01f}},
      {"room_size 0.3", {0.3f, 0.7f, 0.4f, 0.01f}}, {"predelay -0.1", {0.5f, 0.7f, 0.4f, 0.0f}},
      {"predelay 0.25", {0.5f, 0.7f, 0.4f, 0.25f}}, {"predelay nan", {0.5f, 0.7f, 0.4f, 0.0f}},
      {"predelay inf", {0.5f, 0.7f, 0.4f, kInf}},   {"room_size -inf", {0.0f, 0.7f, 0.4f, 0.01f}},
  };
  for (const auto& [line, preset] : cases) EXPECT_EQ(parsed<ReverbPreset>({line}), preset) << line;
  EXPECT_EQ(parsed<ReverbPreset>({"mix 0.1", "", "mix 0.9"}).mix, 0.9f);
  // Unlike predelay, a NaN room size passes through without being clamped.
  EXPECT_TRUE(std::isnan(parsed<ReverbPreset>({"room_size nan"}).room_size));
  // A predelay of -0 comes back as +0.
  EXPECT_FALSE(std::signbit(parsed<ReverbPreset>({"predelay -0"}).predelay));
}

TEST(SmallSections, AMixBeyondAnyFloatIsClampedToOne) {
  const std::string huge(10000, '9');
  // Ten thousand nines overflow a float, yet the mix still clamps to 1 rather than failing.
  EXPECT_EQ(parsed<ReverbPreset>({"mix " + huge}).mix, 1.0f);
}

}  // namespace
}  // namespace melodrome::track
