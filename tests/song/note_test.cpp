/*
 * Tests how a Note stores its pitch motion as PitchSegments (pitch change, length, curve) plus a
 * last_segment, and how this converts to and from a pitch curve of WavePoints whose x is a
 * fraction of the duration. trajectory_from_curve builds the segments, set_pitch_curve and
 * pitch_curve round-trip them, apply_override layers a NoteOverride over a note, and PlacementTrim
 * selects a run of indices.
 */
#include "src/song/note.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace melodrome::song {
namespace {

constexpr Curve kEase = Curve::ease();
constexpr Curve kLinear = Curve::linear();
constexpr Curve kEaseIn = Curve::ease_in_only();

/// A note holding its pitch for `duration` beats, as a note line without
/// options makes it.
Note flat_note(float duration) {
  Note note;
  note.sound = "piano";
  note.last_segment = {0.0f, duration, kEase};
  return note;
}

// Builds a note that moves by steps over its whole duration: one point at 0 and one at 1 give a
// single last_segment {steps, duration, kEase}.
Note glide_note(float steps, float duration) {
  Note note = flat_note(duration);
  const WavePoint glide[] = {{0, 0, kEase}, {1, steps, kLinear}};
  note.set_pitch_curve(glide);
  return note;
}

TEST(Trajectory, WorkedExamples) {
  // An empty curve becomes one flat hold over the whole duration, with no segments.
  EXPECT_EQ(trajectory_from_curve({}, 3), (Trajectory{{}, {0, 3, kEase}}));

  // A first point inside the note: jump, hold until it, hold to the end.
  const WavePoint late[] = {{0.5f, 2, kLinear}};
  // x = 0.5 of 4 beats is beat 2: a zero-length jump of 2 with the point's curve, a 2-beat hold
  // before it, then a 2-beat tail.
  EXPECT_EQ(trajectory_from_curve(late, 4), (Trajectory{{{2, 0, kLinear}, {0, 2, kEase}}, {0, 2, kEase}}));

  // The shape of a move is the curve of the point it starts from; x = 1 at
  // the end adds no tail.
  const WavePoint bend[] = {{0, 0, kEaseIn}, {0.25f, 3, kLinear}, {1, 3, kLinear}};
  // From x = 0 to 0.25 of 8 beats the pitch moves 3 over 2 beats with kEaseIn; the final move,
  // 0.25 to 1, is flat over 6 beats and becomes last_segment.
  EXPECT_EQ(trajectory_from_curve(bend, 8), (Trajectory{{{3, 2, kEaseIn}}, {0, 6, kLinear}}));

  // A last x below 1 holds to the end.
  const WavePoint early[] = {{0, 0, kLinear}, {0.5f, 1, kLinear}};
  EXPECT_EQ(trajectory_from_curve(early, 4), (Trajectory{{{1, 2, kLinear}}, {0, 2, kEase}}));

  // x is not checked: running backwards gives a leg of negative length.
  const WavePoint backwards[] = {{1, 0, kLinear}, {0, 2, kLinear}};
  // The tail after a last x of 0 spans (1 - 0) * 4 = 4 beats.
  EXPECT_EQ(trajectory_from_curve(backwards, 4),
            (Trajectory{{{0, 4, kEase}, {2, -4, kLinear}}, {0, 4, kEase}}));
}

TEST(Trajectory, AFirstValueThatIsNotANumberStillJumps) {
  const WavePoint points[] = {{0, std::nanf(""), kLinear}};
  const Trajectory t = trajectory_from_curve(points, 2);
  ASSERT_EQ(t.segments.size(), 1u);
  EXPECT_TRUE(std::isnan(t.segments[0].delta));
  EXPECT_EQ(t.last_segment, (PitchSegment{0, 2, kEase}));
  // A negative zero is zero: no jump.
  const WavePoint zero[] = {{0, -0.0f, kLinear}};
  EXPECT_TRUE(trajectory_from_curve(zero, 2).segments.empty());
}

TEST(Note, PlainAndGlidingNotes) {
  const Note plain = flat_note(4);
  EXPECT_EQ(plain.duration(), 4.0f);
  EXPECT_TRUE(plain.pitch_curve().empty());

  const Note glide = glide_note(2, 4);
  EXPECT_TRUE(glide.segments.empty());
  EXPECT_EQ(glide.last_segment, (PitchSegment{2, 4, kEase}));
  // The end point's curve shapes no move, and it comes back as kLinear.
  EXPECT_EQ(glide.pitch_curve(), (std::vector<WavePoint>{{0, 0, kEase}, {1, 2, kLinear}}));
}

TEST(Note, DurationAddsTheLegsInOrderInSinglePrecision) {
  Note note;
  note.segments = {{0, 16777216.0f, kEase}, {0, 1, kEase}};
  note.last_segment = {0, 1, kEase};
  // (0 + 2^24) + 1 rounds back to 2^24 each time; summing the ones first
  // would give 2^24 + 2.
  EXPECT_EQ(note.duration(), 16777216.0f);
}

TEST(Note, PitchCurveOfMotionThatStartsWithAJump) {
  Note note = flat_note(4);
  note.segments = {{5, 0, kLinear}};
  // A leading zero-length jump folds into the first point, so the curve starts at 5 rather than 0.
  EXPECT_EQ(note.pitch_curve(), (std::vector<WavePoint>{{0, 5, kEase}, {1, 5, kLinear}}));
}

TEST(Note, PitchCurveOfANoteOfNoLength) {
  Note note = glide_note(3, 0);
  note.segments = {{1, 0, kLinear}, {1, 0, kEase}};
  // With a total length of zero, every point must still lie at x = 0.
  for (const WavePoint& p : note.pitch_curve()) EXPECT_EQ(p.x, 0.0f);
}

TEST(Note, PitchCurveRoundTripsThroughSetPitchCurve) {
  Note note = flat_note(8);
  const WavePoint points[] = {{0, 0, kEaseIn}, {0.25f, 3, kLinear}, {0.5f, -1, kEase}, {1, 2, kLinear}};
  note.set_pitch_curve(points);
  EXPECT_EQ(note.duration(), 8.0f);
  EXPECT_EQ(note.pitch_curve(), (std::vector<WavePoint>(std::begin(points), std::end(points))));
}

TEST(Note, ACurveBeyondTheEndLengthensTheNote) {
  Note note = flat_note(4);
  const WavePoint points[] = {{0, 0, kEase}, {2, 3, kLinear}};
  note.set_pitch_curve(points);
  EXPECT_TRUE(note.segments.empty());
  // x = 2 of a 4-beat note places the point at beat 8, so the move itself sets the new length.
  EXPECT_EQ(note.last_segment, (PitchSegment{3, 8, kEase}));
  EXPECT_EQ(note.duration(), 8.0f);
}

TEST(NoteOverride, NoOverrideCopiesTheNote) {
  const Note note = glide_note(2, 4);
  EXPECT_EQ(note.apply_override(nullptr), note);
}

TEST(NoteOverride, DurationStretchesTheExistingMotion) {
  NoteOverride o;
  o.duration = 8;
  const Note result = glide_note(2, 4).apply_override(&o);
  EXPECT_TRUE(result.segments.empty());
  // The pitch change stays and the length scales from 4 to 8 beats.
  EXPECT_EQ(result.last_segment, (PitchSegment{2, 8, kEase}));

  // A flat note stays flat at its new length.
  EXPECT_EQ(flat_note(4).apply_override(&o).last_segment, (PitchSegment{0, 8, kEase}));
}

TEST(NoteOverride, GlideReplacesTheMotion) {
  NoteOverride o;
  o.glide = 0;
  const Note bent = glide_note(2, 4);
  Note result = bent.apply_override(&o);
  // glide drops the existing motion and leaves one last_segment of that pitch change over the
  // note's length, which an override duration replaces when set.
  EXPECT_EQ((Trajectory{result.segments, result.last_segment}), (Trajectory{{}, {0, 4, kEase}}));
  o.duration = 6;
  result = bent.apply_override(&o);
  EXPECT_EQ((Trajectory{result.segments, result.last_segment}), (Trajectory{{}, {0, 6, kEase}}));
  o.glide = -3;
  result = bent.apply_override(&o);
  EXPECT_EQ((Trajectory{result.segments, result.last_segment}), (Trajectory{{}, {-3, 6, kEase}}));
}

TEST(NoteOverride, PitchCurveComesBeforeGlide) {
  NoteOverride o;
  o.glide = 5;
  o.duration = 2;
  o.pitch_curve = std::vector<WavePoint>{{0, 0, kLinear}, {0.5f, 4, kLinear}};
  const Note result = flat_note(4).apply_override(&o);
  // The curve is read against the override's duration of 2: the move to 4 takes 0.5 * 2 = 1 beat
  // and the tail the other beat; glide is ignored.
  EXPECT_EQ((Trajectory{result.segments, result.last_segment}), (Trajectory{{{4, 1, kLinear}}, {0, 1, kEase}}));
}

TEST(NoteOverride, ValuesReplaceAndTheRestIsKept) {
  Note note = glide_note(2, 4);
  note.start = 1;
  note.pitch = 3;
  note.volume_curve = {{0, 1, kEase}, {1, 0.5f, kLinear}};
  note.text = "la";
  note.text_mark = true;
  note.arpeggio = {{0, 4, 7}, 8};
  note.pitch_repeat = 2;
  note.volume_repeat = 2;
  NoteOverride o;
  o.index = 3;
  o.skip = true;  // not looked at here
  o.pitch = 7;
  o.start = 0.5f;
  o.volume = 0.25f;
  o.text = "lo";
  Note expected = note;
  expected.pitch = 7;
  expected.start = 0.5f;
  expected.volume = 0.25f;
  expected.text = "lo";
  // index and skip are not applied, and the note's other fields, such as its motion, volume curve,
  // arpeggio and repeats, are kept.
  EXPECT_EQ(note.apply_override(&o), expected);
}

TEST(PlacementTrim, KeepsItsRunEvenAtTheEndOfTheIndexRange) {
  constexpr PlacementTrim trim{1, 2};
  EXPECT_FALSE(trim.keeps(0));
  EXPECT_TRUE(trim.keeps(1));
  EXPECT_TRUE(trim.keeps(2));
  EXPECT_FALSE(trim.keeps(3));
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr PlacementTrim to_the_end{5, kMax};  // from + count does not fit
  EXPECT_FALSE(to_the_end.keeps(4));
  EXPECT_TRUE(to_the_end.keeps(5));
  EXPECT_TRUE(to_the_end.keeps(kMax));
  // keeps(i) holds for from <= i < from + count even when that sum overflows; a count of zero
  // keeps nothing.
  EXPECT_FALSE((PlacementTrim{0, 0}).keeps(0));
}

}  // namespace
}  // namespace melodrome::song
