/*
 * Checks the writer's canonical output. float_text must give the shortest text that read_float
 * turns back into the same float. write_document must order sections and directives in a fixed
 * way, whatever order they were read in. Each block form must be written so that expect_round_trip
 * finds the same model and text again.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "src/track/value_parsers.hpp"
#include "src/writer/writer.hpp"
#include "writer/round_trip.hpp"

namespace melodrome::writer {
namespace {

// 1.17549435e-38f comes out as "1.1754944e-38", the fewest digits that still give back its bits.
TEST(FloatText, IsTheShortestTextThatReadsBackTheSameBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, std::string_view> cases[] = {
      {0.1f, "0.1"},
      {-0.0f, "-0"},
      {0.0f, "0"},
      {120.0f, "120"},
      {1e30f, "1e+30"},
      {1e-45f, "1e-45"},
      {inf, "inf"},
      {-inf, "-inf"},
      {nan, "nan"},
      {-nan, "-nan"},
      {16777216.0f, "16777216"},
      {3.4028235e38f, "3.4028235e+38"},
      {1.17549435e-38f, "1.1754944e-38"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(float_text(value), text);
    const auto back = track::read_float(float_text(value));
    ASSERT_TRUE(back) << text;
    // NaN never compares equal, so only its NaN-ness and sign are checked. Every other value is
    // compared bit for bit, which also tells 0 from -0.
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(*back) && std::signbit(*back) == std::signbit(value)) << text;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value)) << text;
    }
  }
}

/// The canonical text of a document.
std::string canonical(std::string_view text) {
  auto document = track::TrackDocument::parse_with(text, false);
  EXPECT_TRUE(document) << text;
  // A parse failure yields an empty string, so the caller's EXPECT_EQ fails as well as the
  // EXPECT_TRUE above.
  return document ? write_document(*document) : std::string();
}

// Of the two # Meta sections, the later title New is written, and Meta comes first after the
// import. Songs is written before Sounds, and the unknown Notes section comes last. Inside a block
// the sound line goes before its directives. @layer goes before @tempo, and both "## lead" blocks
// are kept. A blank line is put before each section and block.
TEST(WriteDocument, PutsMetaFirstThenTheKindsInTableOrderAndUnknownSectionsLast) {
  const std::string text =
      "@import lib.track\n"
      "# Notes\n  free text\n## todo\nmore\n"
      "# Sounds\n## lead\n@volume 0.5\ntri 1\n@attack 0.01 linear\n\n\n## lead\nsine 1\n"
      "# Songs\n## main\n@tempo 120 180\n@layer lead\n"
      "# Meta\n@title Old\n# Meta\n@title New\n@author Me\n## Tags\n  #one\n";
  EXPECT_EQ(canonical(text),
            "@import lib.track\n"
            "# Meta\n@title New\n@author Me\n\n## Tags\n #one\n"
            "\n# Songs\n\n## main\n@layer lead\n@tempo 120 180\n"
            "\n# Sounds\n\n## lead\ntri 1\n@volume 0.5\n@attack 0.01 linear\n\n## lead\nsine 1\n"
            "\n# Notes\n  free text\n\n## todo\nmore\n");
}

// A lone final carriage return is kept. A CRLF pair is written as a bare line feed.
TEST(WriteDocument, KeepsALastCarriageReturnThatALineFeedWouldDrop) {
  EXPECT_EQ(canonical("just a prelude\r"), "just a prelude\r");
  EXPECT_EQ(canonical("a\r\nb\n"), "a\nb\n");
}

// The bodies are written with their directives regrouped and their words reordered. In Layers,
// @volume is grouped before @pan and "param energy" gains a 1. Ratios such as 9/8 are written as
// decimals, and the two-byte sign before 1.5 is written as *. "mix 2" is written as "mix 1", with
// room_size dropped.
TEST(WriteBlock, WritesEachFormSoThatItReadsBackTheSame) {
  // Section, block body as written, block body as the writer writes it.
  const struct {
    std::string_view section, body, written;
  } cases[] = {
      // Pitch points are written over the duration they were spread over:
      // the second curve of a note lengthened by the first.
      {"Layers", "lead 0 0 1\n  pitch 0 0, 2 5\n  pitch 0 0, 1 3", "lead 0 0 2\n  pitch 0 0, 1 3"},
      {"Layers", "lead 0 0 2 glide 3 linear vol-ramp 0.5 \"'la\" repeat 2",
       "lead 0 0 2 \"'la\" glide 3 linear vol-ramp 0.5 repeat 2"},
      {"Layers", "b 2 0 1\na 1 0 1\n@volume 0.5 @pan -0.25\n@volume param energy",
       "@volume 0.5\n@volume param energy 1\n@pan -0.25\na 1 0 1\nb 2 0 1"},
      {"Layers", "motif m 0 transpose\n  note 1 text \"''hi there\" skip\nsubtrack other 1 tuning just",
       "motif m 0 transpose\n  note 1 skip text \"hi there\"\nsubtrack other 1 tuning just"},
      // The end tempo is found again from the stored ratio.
      {"Songs", "@tempo 92 104", "@tempo 92 104"},
      {"Songs", "@tempo 0 100", "@tempo 0"},
      {"Songs",
       "@jump next tempo \xC3\x97"
       "1.5 if plays >= 4294967295",
       "@jump next tempo *1.5 if plays >= 4294967295"},
      // Aliases and specials keep the names the author wrote; a name with a
      // multiplier is a special no more.
      {"Sounds", "sub 0.5\nsquare 1\nwave square 1\noctave@1 1\n  #odd 1\nsaw 0.5 duty 0.25",
       "sub 0.5\nsquare 1\nwave square 1\nwave octave 1\n #odd 1\nsaw 0.5 duty 0.25"},
      {"Sounds", "square@2 1\ntri@3 0.5\nfifth 0.3\noctave 0.2 duty 0.5\nsoft_square 1\ntriangle@0.5 1",
       "square@2 1\ntri@3 0.5\nfifth 0.3\noctave 0.2 duty 0.5\nsoft_square 1\ntriangle@0.5 1"},
      {"Sounds", "@sample \"a  b.wav\" @ -12..12\n@filter 800 0 0.5",
       "@filter 800 0 0.5\n@sample \"a b.wav\" @-12..12"},
      // A first ratio of infinity divides the others to zeros.
      {"Tunings", "-inf 2", "-inf 1"},
      {"Tunings", "equal 19", "equal 19"},
      {"Tunings", "1 9/8\nperiod 3/2", "1 1.125\nperiod 1.5"},
      {"Snapshots", "  #x 0.5\ncalm 1", " #x 0.5\ncalm 1"},
      {"Reverb", "mix 2\nroom_size 0.5", "mix 1"},
  };
  // Each body is placed in one section under a block named x. The expected text adds the blank
  // line the writer puts after a section heading. Every case must also survive the full round
  // trip.
  for (const auto& c : cases) {
    const std::string text = "# " + std::string(c.section) + "\n## x\n" + std::string(c.body) + "\n";
    EXPECT_EQ(canonical(text), "# " + std::string(c.section) + "\n\n## x\n" + std::string(c.written) + "\n") << c.body;
    testing::expect_round_trip(text, c.body);
  }
}

}  // namespace
}  // namespace melodrome::writer
