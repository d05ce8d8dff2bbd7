/*
 * Checks how a note's curves become envelopes of WavePoints. repeat_envelope squeezes copies of a
 * curve into equal shares of the note. volume_envelope scales the volume curve, or a single point
 * when there is none, by the note volume and a factor. frequency_envelope adds the note pitch and
 * detune to each pitch offset and converts the sum in the given tuning and root. The held and
 * moving helpers build one-beat notes, so x runs from 0 to 1, and several cases compare floats
 * exactly, which pins down the order of rounding.
 */
#include "src/render/envelopes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace melodrome::render {
namespace {

using song::Curve;
using song::default_tuning;
using song::Note;
using song::pitch_to_frequency_in;
using song::WavePoint;
using Points = std::vector<WavePoint>;

/// A note of one beat at `pitch`, holding it.
Note held(float pitch) {
  Note note;
  note.pitch = pitch;
  note.last_segment.length = 1.0f;
  return note;
}

/// A note of one beat moving through `curve` (steps above `pitch`).
Note moving(float pitch, const Points& curve) {
  Note note = held(pitch);
  note.set_pitch_curve(curve);
  return note;
}

// Without curves, repeat counts of 0, 1 and 3 all give one linear point at x 0: volume 0.5 times
// the factor (0.75 gives 0.375), and the frequency of pitch 0 at the 440 root.
TEST(Envelopes, ANoteWithoutCurvesGetsOneLinearPointEach) {
  Note note = held(0.0f);
  note.volume = 0.5f;
  for (const std::uint32_t repeat : {0u, 1u, 3u}) {
    note.pitch_repeat = note.volume_repeat = repeat;
    EXPECT_EQ(volume_envelope(note, 1.0f), (Points{{0.0f, 0.5f, Curve::linear()}})) << repeat;
    EXPECT_EQ(volume_envelope(note, 0.75f), (Points{{0.0f, 0.375f, Curve::linear()}})) << repeat;
    EXPECT_EQ(frequency_envelope(note, default_tuning(), 440.0f, 0.0f), (Points{{0.0f, 440.0f, Curve::linear()}}))
        << repeat;
  }
}

// Copy k of n maps x to x/n + k/n, so the ramp's end at 1 lands on 0.5 and the second copy starts
// again at 0.5. A count of 0 or 1 returns the curve unchanged, and an empty curve stays empty.
TEST(Envelopes, RepeatSqueezesEachCopyIntoItsShareOfTheNote) {
  const Points ramp{{0.0f, 1.0f, Curve::ease()}, {1.0f, 0.0f, Curve::linear()}};
  EXPECT_EQ(repeat_envelope(ramp, 2), (Points{{0.0f, 1.0f, Curve::ease()},
                                              {0.5f, 0.0f, Curve::linear()},
                                              {0.5f, 1.0f, Curve::ease()},
                                              {1.0f, 0.0f, Curve::linear()}}));
  EXPECT_EQ(repeat_envelope(ramp, 0), ramp);
  EXPECT_EQ(repeat_envelope(ramp, 1), ramp);
  EXPECT_TRUE(repeat_envelope({}, 5).empty());

  // x * (1/5) + 1/5 as one fused multiply-add; rounding the product first
  // would give 0.25999999.
  const Points repeated = repeat_envelope(Points{{0.3f, 2.0f, Curve::ease_in_only()}}, 5);
  ASSERT_EQ(repeated.size(), 5u);
  EXPECT_EQ(repeated[1], (WavePoint{0.26000002f, 2.0f, Curve::ease_in_only()}));
}

TEST(Envelopes, VolumeCurveIsRepeatedThenScaledByTheNoteVolumeThenTheFactor) {
  Note note = held(0.0f);
  note.volume_curve = {{0.0f, 1.0f, Curve::ease()}, {1.0f, 0.0f, Curve::linear()}};
  note.volume_repeat = 2;
  note.volume = 0.5f;
  // The curve is repeated twice, then each y is scaled by 0.5 · 0.5, so 1 becomes 0.25 and each
  // point keeps its shape.
  EXPECT_EQ(volume_envelope(note, 0.5f), (Points{{0.0f, 0.25f, Curve::ease()},
                                                 {0.5f, 0.0f, Curve::linear()},
                                                 {0.5f, 0.25f, Curve::ease()},
                                                 {1.0f, 0.0f, Curve::linear()}}));
  // (0.3 x 0.7) x 1.1 and 0.3 x (0.7 x 1.1) differ in single precision.
  note.volume_curve = {{0.0f, 0.3f, Curve::linear()}};
  note.volume_repeat = 0;
  note.volume = 0.7f;
  EXPECT_EQ(volume_envelope(note, 1.1f), (Points{{0.0f, 0.231000021f, Curve::linear()}}));
}

// Each point's y is a step offset added to the note pitch 3 before conversion, and each point
// keeps its own curve shape.
TEST(Envelopes, PitchOffsetsBecomeFrequenciesPointByPoint) {
  Note note = moving(3.0f, {{0.0f, 0.0f, Curve::ease()}, {1.0f, 12.0f, Curve::linear()}});
  const Points once = frequency_envelope(note, default_tuning(), 440.0f, 0.0f);
  ASSERT_EQ(once.size(), 2u);
  EXPECT_EQ(once[0], (WavePoint{0.0f, pitch_to_frequency_in(default_tuning(), 3.0f, 440.0f), Curve::ease()}));
  EXPECT_EQ(once[1], (WavePoint{1.0f, 2.0f * once[0].y, Curve::linear()}));  // a period up: exactly twice

  // Repetition works on the converted envelope as for volume, reusing the same two frequencies at
  // halved x positions.
  note.pitch_repeat = 2;
  EXPECT_EQ(frequency_envelope(note, default_tuning(), 440.0f, 0.0f),
            (Points{{0.0f, once[0].y, Curve::ease()},
                    {0.5f, once[1].y, Curve::linear()},
                    {0.5f, once[0].y, Curve::ease()},
                    {1.0f, once[1].y, Curve::linear()}}));

  // In the note's own tuning and from its root: five equal steps to the period.
  const Note five_up = moving(0.0f, {{0.0f, 0.0f, Curve::linear()}, {1.0f, 5.0f, Curve::linear()}});
  // equal_tuning(5) with root 100 puts step 5 at 200, so the frequency follows the tuning and root
  // passed in rather than the default tuning.
  EXPECT_EQ(frequency_envelope(five_up, song::equal_tuning(5), 100.0f, 0.0f),
            (Points{{0.0f, 100.0f, Curve::linear()}, {1.0f, 200.0f, Curve::linear()}}));
}

// Detune joins the pitch before conversion, so its effect matches raising the note pitch, for
// curved and held notes alike.
TEST(Envelopes, DetuneShiftsEveryPointBeforeConversion) {
  const Points curve{{0.0f, 0.0f, Curve::ease()}, {0.5f, 4.0f, Curve::ease()}, {1.0f, -2.0f, Curve::linear()}};
  // A whole step of detune sounds as the note a step higher.
  EXPECT_EQ(frequency_envelope(moving(2.0f, curve), default_tuning(), 440.0f, 1.0f),
            frequency_envelope(moving(3.0f, curve), default_tuning(), 440.0f, 0.0f));
  EXPECT_EQ(frequency_envelope(held(2.0f), default_tuning(), 440.0f, 1.0f),
            frequency_envelope(held(3.0f), default_tuning(), 440.0f, 0.0f));

  const Points detuned = frequency_envelope(moving(2.0f, curve), default_tuning(), 440.0f, 0.25f);
  ASSERT_EQ(detuned.size(), curve.size());
  for (std::size_t i = 0; i < curve.size(); ++i) {
    // The pitch 2, the detune 0.25 and each offset go through one conversion, and the result must
    // match exactly; detune is not applied as a separate frequency ratio afterwards.
    EXPECT_EQ(detuned[i].y, pitch_to_frequency_in(default_tuning(), 2.25f + curve[i].y, 440.0f)) << i;
  }
}

}  // namespace
}  // namespace melodrome::render
