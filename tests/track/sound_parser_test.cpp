/*
 * Tests parse_sound on blocks of lines. It covers every error message, how blank and padded lines
 * are counted, the defaults of an empty block, and harmonic spellings and aliases. It also checks
 * which directives replace earlier values and which append to lists. Blocks are written as string
 * vectors and passed through views. parsed_sound expects success and returns the Sound, which
 * keeps the field checks short. Expected messages carry the block-relative "line N: " prefix
 * twice.
 */
#include "src/track/sound_parser.hpp"
#include "tests/track/block_lines.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "track/parse_results.hpp"

namespace melodrome::track {
namespace {

using song::Curve;
using song::Harmonic;
using song::Sound;
using Lines = std::vector<std::string>;

// Sample zones written without a range span -inf..inf, and oversized numbers saturate to infinity,
// so several checks compare against this.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

Sound parsed_sound(const Lines& lines) { return value_of(parse_sound(views(lines))); }

TEST(SoundParser, EveryMessageOnASingleLineBlock) {
  // Each pair is one line and the full message it must produce. "@ volume 0.5" fails with an empty
  // name because the directive name ends at the first space. "@steps 4294967296" is one past the
  // largest 32-bit unsigned value and is rejected. "@0..1..2" shows that the range splits at the
  // first "..", leaving "1..2" as the high end.
  const std::pair<std::string, std::string> cases[] = {
      {"@vol 1", "unknown sound directive 'vol'"},
      {"@Volume 1", "unknown sound directive 'Volume'"},
      {"@", "unknown sound directive ''"},
      {"@ volume 0.5", "unknown sound directive ''"},
      {"@volume", "volume needs a value"},
      {"@volume loud", "invalid number for volume: 'loud'"},
      {"@sustain 1,5", "invalid number for sustain: '1,5'"},
      {"@noise", "noise needs a value"},
      {"@distortion 0x10", "invalid number for distortion: '0x10'"},
      {"@detune +", "invalid number for detune: '+'"},
      {"@vol-jitter", "vol-jitter needs a value"},
      {"@duty_sweep x", "invalid number for duty_sweep: 'x'"},
      {"@steps", "steps needs a value"},
      {"@steps -1", "invalid steps count '-1'"},
      {"@steps +", "invalid steps count '+'"},
      {"@steps 4294967296", "invalid steps count '4294967296'"},
      {"@steps 1.5", "invalid steps count '1.5'"},
      {"@slide", "slide amount needs a value"},
      {"@slide 2", "slide time needs a value"},
      {"@slide up 1", "invalid number for slide amount: 'up'"},
      {"@slide 2 slow", "invalid number for slide time: 'slow'"},
      {"@attack", "attack needs a duration"},
      {"@decay", "decay needs a duration"},
      {"@release", "release needs a duration"},
      {"@attack fast", "invalid number for duration: 'fast'"},
      {"@release 0.1 smooth", "unknown curve 'smooth' (expected linear, ease-in, ease-out or ease)"},
      {"@vibrato", "vibrato needs <rate> <depth>"},
      {"@tremolo 5", "tremolo needs <rate> <depth>"},
      {"@vibrato x 1", "invalid number for vibrato: 'x'"},
      {"@tremolo 5 deep", "invalid number for tremolo: 'deep'"},
      {"@filter", "filter cutoff needs a value"},
      {"@filter low", "invalid number for filter cutoff: 'low'"},
      {"@filter 800 x", "invalid number for filter env: 'x'"},
      {"@filter 800 1200 slow", "invalid number for duration: 'slow'"},
      {"@filter 800 1200 0.3 bendy", "unknown curve 'bendy' (expected linear, ease-in, ease-out or ease)"},
      {"@sample", "sample needs a quoted file: sample \"kick.wav\""},
      {"@sample kick.wav", "sample needs a quoted file: sample \"kick.wav\""},
      {"@sample \"kick.wav", "unterminated note text (missing '\"')"},
      {"@sample \"my  kick.wav @0..12", "unterminated note text (missing '\"')"},
      {"@sample \"kick.wav\" @", "sample range needs '<low>..<high>' after '@'"},
      {"@sample \"kick.wav\" 0..12", "unexpected sample token '0..12'"},
      {"@sample \"kick.wav\" @0-12", "sample range must be '<low>..<high>'"},
      {"@sample \"kick.wav\" @ 0.12", "sample range must be '<low>..<high>'"},
      {"@sample \"kick.wav\" @x..12", "invalid number for sample range low: 'x'"},
      {"@sample \"kick.wav\" @ 0..", "invalid number for sample range high: ''"},
      {"@sample \"kick.wav\" @0..1..2", "invalid number for sample range high: '1..2'"},
      {"@arpeggio", "arpeggio needs offsets"},
      {"@arpeggio rate 8", "arpeggio needs an offset"},
      {"@arpeggio 0 4 7", "arpeggio needs 'rate <steps per second>'"},
      {"@arpeggio 0 4 rate 0", "arpeggio needs 'rate <steps per second>'"},
      {"@arpeggio 0 rate", "arpeggio rate needs a value"},
      {"@arpeggio 0 x rate 8", "invalid number for arpeggio offset: 'x'"},
      {"@arpeggio 0 rate fast", "invalid number for arpeggio rate: 'fast'"},
      {"@voice", "voice needs a preset name"},
      {"@voice alto ensemble", "voice 'ensemble' needs a singer count"},
      {"@voice alto ensemble -2", "invalid ensemble count '-2'"},
      {"@voice alto ensemble 18446744073709551616", "invalid ensemble count '18446744073709551616'"},
      {"@voice alto pitch 2", "unknown voice parameter 'pitch'"},
      {"@voice alto tilt", "tilt needs a value"},
      {"@voice alto breathiness x", "invalid number for breathiness: 'x'"},
      {"@voice alto formant-shift", "formant-shift needs a value"},
      {"@voice alto vibrato y", "invalid number for vibrato: 'y'"},
      {"wave", "wave needs <name> <weight>"},
      {"wave 0.5", "wave weight needs a value"},
      {"wave pad x", "invalid number for wave weight: 'x'"},
      {"wave@x pad 1", "invalid number for multiplier: 'x'"},
      {"wave@ pad 1", "invalid number for multiplier: ''"},
      {"sine", "missing weight for 'sine'"},
      {"sine@x", "missing weight for 'sine@x'"},
      {"sine@x 1", "invalid number for multiplier: 'x'"},
      {"sine loud", "invalid number for sine: 'loud'"},
      {"saw@2 x", "invalid number for saw@2: 'x'"},
      {"pad@2@3 1", "invalid number for multiplier: '2@3'"},
      {"@5 1", "unknown sound directive '5'"},
      {"waves 1 2", "unexpected harmonic token '2' (only 'duty <width>')"},
      {"square 1 width 0.5", "unexpected harmonic token 'width' (only 'duty <width>')"},
      {"square 1 duty", "duty needs a value"},
      {"square 1 duty x", "invalid number for duty: 'x'"},
      {"square 1 duty 1.5", "duty must be within 0..1"},
      {"square 1 duty -0.1", "duty must be within 0..1"},
      {"square 1 duty nan", "duty must be within 0..1"},
      {"square 1 duty -inf", "duty must be within 0..1"},
  };
  for (const auto& [line, expected] : cases) {
    const auto sound = parse_sound(views(Lines{line}));
    ASSERT_FALSE(sound) << line;
    EXPECT_EQ(text::message(sound.error()), "line 1: line 1: " + expected) << line;
  }
}

TEST(SoundParser, ReportsTheBlockLineCountingBlankLines) {
  const auto sound = parse_sound(views(Lines{"sine 1", "", "  @vol 1  ", "@also-bad"}));
  ASSERT_FALSE(sound);
  EXPECT_EQ(text::message(sound.error()), "line 3: line 3: unknown sound directive 'vol'");
}

TEST(SoundParser, EmptyBlockHasEveryDefault) {
  // An empty block and a block of whitespace-only lines must both equal a default-constructed
  // Sound.
  EXPECT_EQ(parsed_sound({}), Sound{});
  EXPECT_EQ(parsed_sound({"", "   "}), Sound{});
}

TEST(SoundParser, HarmonicForms) {
  // Read from the cases, each expected Harmonic lists the wave, multiplier, weight and duty, plus
  // the written spelling for an alias. So "sub 0.3" becomes a triangle at multiplier 0.5, and
  // "fifth" a sine at 1.5. Words after the duty value are ignored. In the "wave" form the duty
  // clause leaves duty at 0.
  const std::pair<std::string, Harmonic> cases[] = {
      {"sine 0.5", {"sine", 1.0f, 0.5f, 0.0f}},
      {"square 1", {"soft_square", 1.0f, 1.0f, 0.0f, "square"}},
      {"tri 0.2", {"triangle", 1.0f, 0.2f, 0.0f, "tri"}},
      {"sub 0.3", {"triangle", 0.5f, 0.3f, 0.0f, "sub"}},
      {"fifth 0.2", {"sine", 1.5f, 0.2f, 0.0f, "fifth"}},
      {"octave 0.1", {"sine", 2.0f, 0.1f, 0.0f, "octave"}},
      // A written multiplier drops the special meaning but keeps the aliases.
      // An alias or special keeps its spelling for the writer.
      {"octave@3 0.1", {"octave", 3.0f, 0.1f, 0.0f}},
      {"sub@1 0.3", {"sub", 1.0f, 0.3f, 0.0f}},
      {"square@2 0.5", {"soft_square", 2.0f, 0.5f, 0.0f, "square"}},
      {"tri@0.5 1", {"triangle", 0.5f, 1.0f, 0.0f, "tri"}},
      {"hard_square 1 duty 1", {"hard_square", 1.0f, 1.0f, 1.0f}},
      {"square 0.4 duty 0 ignored", {"soft_square", 1.0f, 0.4f, 0.0f, "square"}},
      {"saw 1 duty 0.25 extra", {"saw", 1.0f, 1.0f, 0.25f}},
      // The drawn-wave form takes its name as written.
      {"wave square 0.5", {"square", 1.0f, 0.5f, 0.0f}},
      {"wave sub 1", {"sub", 1.0f, 1.0f, 0.0f}},
      {"wave@2 pad 0.5", {"pad", 2.0f, 0.5f, 0.0f}},
      {"wave@0.5 tri 1 duty 0.5", {"tri", 0.5f, 1.0f, 0.0f}},
  };
  // Each line is parsed alone and must yield exactly one harmonic.
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(parsed_sound({line}).harmonics, std::vector<Harmonic>{expected}) << line;
  }
  // Harmonics append in written order, and the blank and padded lines add nothing.
  EXPECT_EQ(parsed_sound({"sine 1", "  sub 0.5  ", "", "wave pad 0.2"}).harmonics,
            (std::vector<Harmonic>{{"sine", 1, 1, 0}, {"triangle", 0.5f, 0.5f, 0, "sub"}, {"pad", 1, 0.2f, 0}}));
}

TEST(SoundParser, NumericDirectivesKeepTheLaterValue) {
  // "@volume 0.5 ignored" shows that tokens after a value are dropped. Each directive given twice
  // keeps its later value, and "+8" shows that a leading plus is accepted for steps.
  const Sound sound = parsed_sound({
      "@volume 0.5 ignored",
      "@volume 0.7",
      "@sustain 0.8",
      "@noise 0.1",
      "@distortion 2",
      "@detune 0.25",
      "@vol-jitter 0.3",
      "@duty_sweep 0.4",
      "@steps +8",
      "@slide -12 0.05",
      "@slide 3 0.1",
  });
  EXPECT_EQ(sound.volume, 0.7f);
  EXPECT_EQ(sound.sustain, 0.8f);
  EXPECT_EQ(sound.noise, 0.1f);
  EXPECT_EQ(sound.distortion, 2.0f);
  EXPECT_EQ(sound.detune, 0.25f);
  EXPECT_EQ(sound.vol_jitter, 0.3f);
  EXPECT_EQ(sound.duty_sweep, 0.4f);
  EXPECT_EQ(sound.steps, 8u);
  // Both slide fields come from the second @slide line, so a later slide replaces amount and time
  // together.
  EXPECT_EQ(sound.slide_amount, 3.0f);
  EXPECT_EQ(sound.slide_time, 0.1f);
  // 4294967295, the largest 32-bit unsigned value, is the top of the accepted steps range.
  EXPECT_EQ(parsed_sound({"@steps 4294967295"}).steps, 4294967295u);
}

TEST(SoundParser, StagesReplaceDurationAndCurveTogether) {
  const Sound sound =
      parsed_sound({"@attack 0.1 linear", "@attack 0.2", "@decay 0.3 ease-in", "@release 0.5 ease-out x"});
  // The second @attack names no curve and gets the default ease rather than the first line's
  // linear, so a stage is replaced whole.
  EXPECT_EQ(sound.attack, (song::EnvelopeStage{0.2f, Curve::ease()}));
  EXPECT_EQ(sound.decay, (song::EnvelopeStage{0.3f, Curve::ease_in_only()}));
  // The trailing x after ease-out is ignored.
  EXPECT_EQ(sound.release, (song::EnvelopeStage{0.5f, Curve::ease_out_only()}));
}

TEST(SoundParser, FilterArgumentsLeftOutKeepEarlierValues) {
  Sound sound = parsed_sound({"@filter 800 1200 0.3 linear", "@filter 500"});
  EXPECT_EQ(sound.filter_cutoff, 500.0f);
  // "@filter 500" changes only the cutoff; the amount and envelope keep the first line's values.
  EXPECT_EQ(sound.filter_env_amount, 1200.0f);
  EXPECT_EQ(sound.filter_envelope, (song::EnvelopeStage{0.3f, Curve::linear()}));

  sound = parsed_sound({"@filter 800 1200 0.3 linear", "@filter 600 100"});
  EXPECT_EQ(sound.filter_env_amount, 100.0f);
  // An amount given without a duration leaves the earlier envelope in place.
  EXPECT_EQ(sound.filter_envelope, (song::EnvelopeStage{0.3f, Curve::linear()}));

  // An amount without a duration has no envelope to act over.
  sound = parsed_sound({"@filter 800 1200"});
  EXPECT_EQ(sound.filter_envelope, song::EnvelopeStage{});
  // A duration with no curve gets the default ease curve.
  EXPECT_EQ(parsed_sound({"@filter 800 1200 0.2"}).filter_envelope, (song::EnvelopeStage{0.2f, Curve::ease()}));
}

TEST(SoundParser, ModulationsWithWaveAliases) {
  const Sound sound = parsed_sound({"@vibrato 5 0.3 tri", "@tremolo 4 0.5 square", "@tremolo 3 0.2"});
  // The alias tri is stored as triangle.
  EXPECT_EQ(sound.vibrato, (song::Modulation{"triangle", 5.0f, 0.3f}));
  // The third line replaces the square tremolo whole, leaving an empty wave name because none was
  // written.
  EXPECT_EQ(sound.tremolo, (song::Modulation{"", 3.0f, 0.2f}));
  // An unknown wave name is kept as written, and the extra token after it is ignored.
  EXPECT_EQ(parsed_sound({"@vibrato 5 0.3 pad extra"}).vibrato, (song::Modulation{"pad", 5.0f, 0.3f}));
}

TEST(SoundParser, SampleZonesAppendWithBothRangeSpellings) {
  const Sound sound = parsed_sound({
      "@sample \"kick.wav\"",
      "@sample   \"my   big\tkick.wav\" @ 0..12",
      "@sample \"snare.wav\" @0..12 ignored",
      "@sample \"low.wav\" @-12..-1",
      "@sample \"swapped.wav\" @5..2",
      "@sample \"dots.wav\" @0...5",
      "@sample \"\"",
  });
  // Runs of spaces and tabs inside the quotes collapse to one space. A missing range spans
  // -inf..inf, and the reversed 5..2 is kept as written. "@0...5" splits at the first "..", so the
  // high end is ".5", which is 0.5. An empty quoted name is accepted.
  const std::vector<song::SampleZone> expected = {
      {"kick.wav", -kInfinity, kInfinity}, {"my big kick.wav", 0.0f, 12.0f}, {"snare.wav", 0.0f, 12.0f},
      {"low.wav", -12.0f, -1.0f},          {"swapped.wav", 5.0f, 2.0f},      {"dots.wav", 0.0f, 0.5f},
      {"", -kInfinity, kInfinity},
  };
  EXPECT_EQ(sound.samples, expected);
}

TEST(SoundParser, VoiceReplacesThePresetAndAppendsParameters) {
  const Sound sound = parsed_sound({"@voice alto ensemble 4 tilt -3", "@voice bass breathiness 0.2 formant-shift 1"});
  using Kind = song::VoiceOverride::Kind;
  // The second @voice replaces the preset, but the ensemble of 4 from the first line stays because
  // the second line sets none. Overrides from both lines append in order.
  EXPECT_EQ(sound.voice, "bass");
  EXPECT_EQ(sound.ensemble, 4u);
  EXPECT_EQ(sound.voice_overrides, (std::vector<song::VoiceOverride>{
                                       {Kind::Tilt, -3.0f}, {Kind::Breathiness, 0.2f}, {Kind::FormantShift, 1.0f}}));
  const Sound later = parsed_sound({"@voice alto ensemble 4 vibrato 0.5 ensemble +2"});
  // Within one line, a second ensemble clause replaces the first, and "+2" is accepted.
  EXPECT_EQ(later.ensemble, 2u);
  EXPECT_EQ(later.voice_overrides, (std::vector<song::VoiceOverride>{{Kind::Vibrato, 0.5f}}));
}

TEST(SoundParser, ArpeggioReplacesTheEarlierOne) {
  const Sound sound = parsed_sound({"@arpeggio 0 3 rate 4", "@arpeggio 0 4 7 rate 8 ignored"});
  // The second line replaces offsets and rate together, and the token after the rate is ignored.
  EXPECT_EQ(sound.arpeggio, (song::Arpeggio{{0.0f, 4.0f, 7.0f}, 8.0f}));
}

TEST(SoundParser, HostileLinesFailCleanly) {
  const std::string long_token(10000, 'x');
  const std::string long_number = "1" + std::string(10000, '0');
  // Each block is over-long, overflows an integer, leaves a quote or range unfinished, or holds
  // raw bytes. Each must come back as an error instead of a Sound.
  const Lines lines[] = {
      {"@" + long_token},
      {long_token},
      {long_token + " 1 duty " + long_number},
      {"@sample \"" + long_token},
      {"@sample \"a\" @" + long_token},
      {"@steps " + long_number},
      {"@voice a ensemble " + long_number},
      {"\xff\xfe @ \xc3"},
      {"@\xe2\x80\x83volume 1"},  // an em space ends the empty directive name
  };
  for (const auto& block : lines) EXPECT_FALSE(parse_sound(views(block))) << block[0].substr(0, 40);
  // A 10001-digit number is still a valid float and saturates to infinity.
  EXPECT_EQ(parsed_sound({"@volume " + long_number}).volume, kInfinity);
  // The multiplier overflows to infinity and the weight underflows to zero, and both are accepted.
  EXPECT_EQ(parsed_sound({"sine@1e99999999999 1e-99999999"}).harmonics,
            (std::vector<Harmonic>{{"sine", kInfinity, 0.0f, 0.0f}}));
}

}  // namespace
}  // namespace melodrome::track
