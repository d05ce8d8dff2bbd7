// Every entry grammar on lines written to hurt it: huge numbers and tokens,
// lone '@' and quotes, broken UTF-8, not-a-numbers, unfinished clauses and
// indented lines with nothing before them. Each grammar answers with a value
// or an error that has a text, and never crashes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/text/meta.hpp"
#include "src/track/effect_parser.hpp"
#include "src/track/entries/layer.hpp"
#include "src/track/entries/motif.hpp"
#include "src/track/entries/reverb_preset.hpp"
#include "src/track/entries/snapshot.hpp"
#include "src/track/entries/subtitle.hpp"
#include "src/track/entries/wave.hpp"
#include "src/track/song_parser.hpp"
#include "src/track/sound_parser.hpp"
#include "src/track/tuning_parser.hpp"
#include "track/block_lines.hpp"

namespace melodrome::track {
namespace {

std::vector<std::string> hostile_lines() {
  const std::string huge(10000, '9');
  const std::string word(10000, 'x');
  const std::string long_number = "1" + std::string(10000, '0');
  return {
      "",
      "@",
      "@@",
      "@ ",
      "  @",
      "@ @",
      "\"",
      "  \"",
      "\t\t",
      "-nan",
      "nan nan",
      "\xFF\xFE",
      "\xFF\xFE @ \xC3",
      "\xFF\xFE 0 0 1",
      "\xFF\xFE \xC3",
      "\xC2\xA0piano 0 0 1",
      "piano\xE3\x80\x80"
      "0 0 1",
      "@\xE2\x80\x83volume 1",
      huge,
      word,
      word + " " + huge,
      huge + " " + word,
      "  " + word,
      "@" + word,
      "\"unterminated",
      "@layer \"unterminated",
      // numbers out of every range
      "piano 1e999 -1e999 1e-999",
      "piano nan nan nan glide nan vol-ramp nan",
      "piano inf 0 -inf",
      "piano 0 0 1 repeat 99999999999999999999999",
      "sine@1e99999999999 1e-99999999",
      "0 " + huge,
      huge + " 0",
      "0 0 " + huge,
      "equal " + huge,
      std::string(10000, '/'),
      "1/" + std::string(10000, '0'),
      "mix " + huge,
      "@tempo " + huge,
      "@tempo 1 " + huge,
      "@tempo -nan -nan",
      "@seed " + huge,
      "@signature " + huge,
      "@steps " + long_number,
      "@volume " + long_number,
      "@voice a ensemble " + long_number,
      word + " 1 duty " + long_number,
      // clauses cut short or malformed
      "piano 0 0 1 \"",
      "piano 0 0 1 \"\"",
      "piano 0 0 1 \"'",
      "piano 0 0 1 \"" + word,
      "piano 0 0 1 arpeggio",
      "piano " + word,
      word + " 0 0 1",
      "@sample \"" + word,
      "@sample \"a\" @" + word,
      "@effect " + word,
      "@jump",
      "@jump-at",
      "@jump x tempo \xC3",
      "@jump x tempo \xC3\x97",
      "@jump x tempo **",
      "@jump x if",
      "@jump x if plays < " + huge,
      "@jump " + word + " " + huge,
      "@marker " + huge + " " + word,
      "@length nan",
      "@param " + word + " inf",
      "@volume param",
      "@tempo param",
      "echo",
      "reverb " + huge,
      "a.wav",
      "subtrack",
      "motif",
      // indented lines, alone or after what they refine
      "motif a 0 b\n  note 99999999999999999999999",
      "motif a 0 b\n  note 0 pitch-curve 0 0 ,,, 1",
      "motif a 0 b\n  note 0 text \"",
      "motif a 0 b\n  trim",
      "piano 0 0 1\n  pitch 1e30 nan, -inf inf",
      "piano 0 0 0\n  pitch 0 1, 0 2",
      "  pitch 0 1",
      "  note 0",
  };
}

/// A value, or an error whose printed text is not empty.
template <class Result>
void expect_value_or_error(const Result& result, std::string_view grammar, const std::string& text) {
  if (!result) {
    EXPECT_FALSE(message(result.error()).empty()) << grammar << ": " << text.substr(0, 40);
  }
}

TEST(EntryGrammars, HostileLinesGiveAValueOrAnErrorWithItsText) {
  for (const std::string& text : hostile_lines()) {
    const std::vector<std::string_view> body = block(text);
    expect_value_or_error(parse_song(body), "song", text);
    expect_value_or_error(Layer::parse(body), "layer", text);
    expect_value_or_error(parse_sound(body), "sound", text);
    expect_value_or_error(Wave::parse(body), "wave", text);
    expect_value_or_error(parse_tuning(body), "tuning", text);
    expect_value_or_error(Motif::parse(body), "motif", text);
    expect_value_or_error(Snapshot::parse(body), "snapshot", text);
    expect_value_or_error(SubtitleTrack::parse(body), "subtitles", text);
    expect_value_or_error(ReverbPreset::parse(body), "reverb", text);
    expect_value_or_error(text::Meta::from_block(body, {}), "meta", text);
    expect_value_or_error(parse_effect(text, 1), "effect", text);
    // A song directive, as a keyword alone and as a keyword with its argument.
    const std::string_view trimmed = text::trim(text);
    expect_value_or_error(parse_song_directive(trimmed, "", 1), "song directive", text);
    if (trimmed.starts_with('@')) {
      if (const auto parts = text::split_once_whitespace(trimmed.substr(1))) {
        expect_value_or_error(parse_song_directive(parts->first, text::trim(parts->second), 1), "song directive", text);
      }
    }
  }
}

}  // namespace
}  // namespace melodrome::track
