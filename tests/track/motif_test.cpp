// Failures are compared as the document layer prints a failing motif block
// before it shifts the block line to the document's numbering, as for layers:
// "line <block line>: " then the line error's own "line <block line>: ..." or
// the structure error's message.
#include "src/track/entries/motif.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "track/block_lines.hpp"

namespace melodrome::track {
namespace {

using song::Curve;
using song::PitchSegment;

// The three notes come back in the order they were written, not sorted by start. The second note
// starts at 0 and still stays in the middle, and none of the notes gets a sound.
TEST(MotifBlock, NotesInWrittenOrderWithoutASound) {
  // The blank line between the second note and its indented pitch curve does not detach the curve,
  // which still attaches to the second note.
  const auto motif =
      Motif::parse(block("2 4 2 glide -4\n0 0 1\n\n  pitch 0 0, 1 1\n1 2 1 volume 0.5 \"'la\" repeat 2"));
  ASSERT_TRUE(motif) << text::message(motif.error());
  ASSERT_EQ(motif->notes.size(), 3u);
  const auto& n = motif->notes;
  EXPECT_EQ(n[0].start, 2.0f);
  EXPECT_EQ(n[0].pitch, 4.0f);
  // A glide of -4 on a note of duration 2 becomes a final segment to offset -4, lasting 2, with
  // the ease curve.
  EXPECT_EQ(n[0].last_segment, (PitchSegment{-4, 2, Curve::ease()}));
  EXPECT_EQ(n[1].start, 0.0f);
  // The curve's last point, 1 1, gives the second note's last segment.
  EXPECT_EQ(n[1].last_segment, (PitchSegment{1, 1, Curve::ease()}));
  EXPECT_EQ(n[2].volume, 0.5f);
  EXPECT_EQ(n[2].text, "la");
  // The apostrophe at the start of the quoted text is dropped from the text and sets the text
  // mark.
  EXPECT_TRUE(n[2].text_mark);
  EXPECT_EQ(n[2].pitch_repeat, 2u);
  for (const auto& note : n) EXPECT_TRUE(note.sound.empty());
}

// Line errors print their line twice, once from the block and once from the note parser, while
// structure errors print it only once.
TEST(MotifBlock, Messages) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  pitch 0 0, 1 1", "line 1: indented curve without a preceding motif note"},
      {"0 0 1\n  note 0 skip", "line 2: indented motif line must be a 'pitch'/'volume' curve"},
      {"  note 0 skip", "line 1: indented motif line must be a 'pitch'/'volume' curve"},
      {"0 0 1\n\t@volume 0.5", "line 2: indented motif line must be a 'pitch'/'volume' curve"},
      {"0 0 1\n  volume", "line 2: line 2: note curve needs points"},
      {"0 0 1\n  pitch 0 0,", "line 2: line 2: envelope point needs '<x> <y> [curve]'"},
      {"", "(parsed)"},
      {"0", "line 1: line 1: motif note needs pitch"},
      {"0 0", "line 1: line 1: motif note needs duration"},
      {"piano 0 0 1", "line 1: line 1: invalid number for start: 'piano'"},
      {"0 x 1", "line 1: line 1: invalid number for pitch: 'x'"},
      {"0 0 x", "line 1: line 1: invalid number for duration: 'x'"},
      {"@volume 0.5", "line 1: line 1: invalid number for start: '@volume'"},
      {"motif riff 0 bass", "line 1: line 1: invalid number for start: 'motif'"},
      {"0 0 1 \"la", "line 1: line 1: unterminated note text (missing '\"')"},
      {"0 0 1 glide", "line 1: line 1: glide needs an offset"},
      {"0 0 1 arpeggio 0 4", "line 1: line 1: arpeggio needs 'rate <steps per second>'"},
      {"0 0 1 repeat x", "line 1: line 1: invalid repeat count 'x'"},
      {"0 0 1 sustain", "line 1: line 1: unexpected note token 'sustain'"},
      {"0 0 1\n\n1 1 1 volume", "line 3: line 3: volume needs a value"},
  };
  for (const auto& [text, expected] : cases) {
    const auto motif = Motif::parse(block(text));
    // A parse that succeeds shows as "(parsed)", so the empty-text case checks that this input
    // parses.
    EXPECT_EQ(motif ? std::string("(parsed)") : text::message(motif.error()), expected) << text;
  }
  // No line at all is a motif without notes.
  EXPECT_TRUE(Motif::parse({}));
  // The error reports the line number that was passed in.
  EXPECT_EQ(message(parse_motif_note("", 4).error()), "line 4: motif note needs start");
}

}  // namespace
}  // namespace melodrome::track
