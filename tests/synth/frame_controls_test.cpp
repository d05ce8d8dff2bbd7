/*
 * Tests FrameControls, which works out the per-frame values of six control columns (pitch, attack,
 * decay, release, filter, tremolo) once per sound so that voices can read them instead of
 * recomputing them. A column may be shared with another sound only when every input that column
 * reads is equal. When it is shared, its values must match what that sound would work out itself,
 * bit for bit. moving_sound gives a base in which every column moves, and frame_controls builds
 * its controls. same_inputs and values pick one column by the Column enum, so a single loop can
 * check all six. The file also compares lesser_level with std::fmin bit for bit, and checks that
 * the studio profile sweeps the filter cutoff evenly in octaves.
 */
#include "src/synth/frame_controls.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "src/synth/waveforms.hpp"

namespace melodrome::synth {
namespace {

// Every ordered pair is tried, including a subnormal and the floats just below and just above 1,
// so argument order and tiny inputs both count.
TEST(LesserLevel, GivesWhatTheLibraryMinimumGivesForEnvelopeLevels) {
  // Levels of the envelope's stages and their products: 0 to 1 (a shaped
  // fraction may round a hair above 1), tiny ones included.
  const std::vector<float> levels = {
      0.0f, 1e-45f, 1e-38f, 0.25f, 0.5f, std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(1.0f, 2.0f)};
  for (float a : levels) {
    for (float b : levels) {
      volatile float va = a;  // read at run time, so that the library is asked
      volatile float vb = b;
      const float expected = std::fmin(va, vb);
      // Comparing bit patterns catches differences that float == hides, such as +0 against -0.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(lesser_level(a, b)), std::bit_cast<std::uint32_t>(expected))
          << a << ", " << b;
    }
  }
}

// Sharing columns of controls between sounds

using song::Curve;
using song::Sound;

/// Sound has exactly these fields: a field added to it stops this from
/// compiling until it is listed among the changes below as well.
[[maybe_unused]] void every_field_is_listed(const Sound& sound) {
  // A structured binding needs exactly as many names as the type has non-static data members, 24
  // here, so only the count is checked: the names are local, and a renamed or reordered field
  // still compiles.
  [[maybe_unused]] const auto& [harmonics, vibrato, tremolo, samples, arpeggio, voice, voice_overrides, ensemble,
                                attack, decay, release, filter_envelope, slide_amount, slide_time, distortion, sustain,
                                noise, volume, steps, detune, vol_jitter, filter_cutoff, filter_env_amount,
                                duty_sweep] = sound;
}

/// A sound in which every column of controls moves.
Sound moving_sound() {
  // Every field left at its default is one that a change below can still move away from.
  Sound s;
  s.harmonics = {{"sine", 1.0f, 1.0f, 0.0f}};
  // The vibrato wave is left empty, so modulation_table falls back to a sine and the "vibrato
  // wave" change to "saw" is a real change.
  s.vibrato = {"", 5.0f, 0.3f};
  s.tremolo = {"triangle", 3.0f, 0.4f};
  // An arpeggio rate above zero is needed for the offsets to reach the pitch column at all.
  s.arpeggio = {{0.0f, 4.0f, 7.0f}, 30.0f};
  s.attack = {0.01f, Curve::ease()};
  s.decay = {0.02f, Curve::linear()};
  s.release = {0.015f, Curve::ease_in_only()};
  s.filter_envelope = {0.012f, Curve::ease_out_only()};
  s.slide_amount = 2.0f;
  s.slide_time = 0.005f;
  // A positive cutoff turns the filter column on, so changes to the filter envelope have something
  // to reach.
  s.filter_cutoff = 800.0f;
  s.filter_env_amount = 1500.0f;
  return s;
}

/// The modulation table a layer gives a sound: its wave (a sine when left
/// out) where the modulation has depth, none otherwise.
SharedTable modulation_table(const song::Modulation& modulation) {
  // Written as !(depth > 0) so that a NaN depth also gives no table, as a zero or negative one
  // does.
  if (!(modulation.depth > 0.0f)) return nullptr;
  return shared_standard_waveform(modulation.wave.empty() ? "sine" : modulation.wave);
}

// The 2000 frames cover every stage duration in moving_sound (the longest, the 0.02 s decay, is
// about 882 frames at 44100 Hz), so the part of each column that moves lies inside the compared
// range.
std::shared_ptr<const FrameControls> frame_controls(const Sound& sound) {
  constexpr std::uint64_t kFrames = 2000;
  return std::make_shared<const FrameControls>(sound, modulation_table(sound.vibrato), modulation_table(sound.tremolo),
                                               kFrames);
}

// Each enumerator names one column, both for its inputs in PositionControls and for its values in
// FrameControls.
enum class Column { Pitch, Attack, Decay, Release, Filter, Tremolo };

// Compares only the inputs that belong to one column, using the equality of PositionControls'
// members; this is the same test that decides whether controls can be shared.
bool same_inputs(const PositionControls& a, const PositionControls& b, Column column) {
  switch (column) {
    case Column::Pitch:
      return a.pitch == b.pitch;
    case Column::Attack:
      return a.attack == b.attack;
    case Column::Decay:
      return a.decay == b.decay;
    case Column::Release:
      return a.release == b.release;
    case Column::Filter:
      return a.filter == b.filter;
    case Column::Tremolo:
      return a.tremolo == b.tremolo;
  }
  // Reached only for a value outside the six enumerators.
  return false;
}

// The span points into the FrameControls, so it is valid only while those controls live.
std::span<const float> values(const FrameControls& controls, Column column) {
  switch (column) {
    case Column::Pitch:
      return controls.pitch_factors();
    case Column::Attack:
      return controls.attack_levels();
    case Column::Decay:
      return controls.decay_levels();
    case Column::Release:
      return controls.release_levels();
    case Column::Filter:
      return controls.filter_alphas();
    case Column::Tremolo:
      return controls.tremolo_gains();
  }
  return {};
}

// A bitwise match also treats two NaNs with the same bits as equal and tells -0 from +0.
bool same_bits(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

// For each single-field change, the expected set lists the columns whose inputs must then differ
// from the base; every other column must still match and hold the same bits.
TEST(ColumnInputs, EachColumnIsSharedExactlyWhenWhatItReadsIsEqual) {
  using enum Column;
  struct Change {
    std::string field;
    std::function<void(Sound&)> apply;
    std::set<Column> columns;  ///< whose inputs the change reaches
  };
  // An empty set means that none of the six columns reads that field, for example harmonics,
  // volume or sustain.
  const std::vector<Change> changes = {
      {"harmonics",
       [](Sound& s) {
         s.harmonics.push_back({"saw", 2.0f, 0.5f, 0.0f});
       },
       {}},
      {"vibrato wave", [](Sound& s) { s.vibrato.wave = "saw"; }, {Pitch}},
      {"vibrato rate", [](Sound& s) { s.vibrato.rate = 6.0f; }, {Pitch}},
      {"vibrato depth", [](Sound& s) { s.vibrato.depth = 0.25f; }, {Pitch}},
      {"tremolo wave", [](Sound& s) { s.tremolo.wave = "sine"; }, {Tremolo}},
      {"tremolo rate", [](Sound& s) { s.tremolo.rate = 4.0f; }, {Tremolo}},
      {"tremolo depth", [](Sound& s) { s.tremolo.depth = 0.5f; }, {Tremolo}},
      {"samples",
       [](Sound& s) {
         s.samples.push_back({"kick.wav", 0.0f, 12.0f});
       },
       {}},
      {"arpeggio offsets",
       [](Sound& s) {
         s.arpeggio.offsets = {0.0f, 3.0f, 7.0f};
       },
       {Pitch}},
      {"arpeggio rate", [](Sound& s) { s.arpeggio.rate = 20.0f; }, {Pitch}},
      {"voice", [](Sound& s) { s.voice = "choir"; }, {}},
      {"voice overrides",
       [](Sound& s) {
         s.voice_overrides.push_back({song::VoiceOverride::Kind::Tilt, 0.5f});
       },
       {}},
      {"ensemble", [](Sound& s) { s.ensemble = 3; }, {}},
      {"attack duration", [](Sound& s) { s.attack.duration = 0.02f; }, {Attack}},
      {"attack curve", [](Sound& s) { s.attack.curve = Curve::linear(); }, {Attack}},
      {"decay duration", [](Sound& s) { s.decay.duration = 0.03f; }, {Decay}},
      {"decay curve", [](Sound& s) { s.decay.curve = Curve::ease(); }, {Decay}},
      {"release duration", [](Sound& s) { s.release.duration = 0.01f; }, {Release}},
      {"release curve", [](Sound& s) { s.release.curve = Curve::ease_out_only(); }, {Release}},
      {"filter envelope duration", [](Sound& s) { s.filter_envelope.duration = 0.02f; }, {Filter}},
      {"filter envelope curve", [](Sound& s) { s.filter_envelope.curve = Curve::linear(); }, {Filter}},
      {"slide amount", [](Sound& s) { s.slide_amount = -3.0f; }, {Pitch}},
      {"slide time", [](Sound& s) { s.slide_time = 0.01f; }, {Pitch}},
      {"distortion", [](Sound& s) { s.distortion = 0.5f; }, {}},
      {"sustain", [](Sound& s) { s.sustain = 0.6f; }, {}},
      {"noise", [](Sound& s) { s.noise = 0.1f; }, {}},
      {"volume", [](Sound& s) { s.volume = 0.7f; }, {}},
      {"steps", [](Sound& s) { s.steps = 8; }, {}},
      {"detune", [](Sound& s) { s.detune = 0.3f; }, {}},
      {"vol_jitter", [](Sound& s) { s.vol_jitter = 0.2f; }, {}},
      {"filter cutoff", [](Sound& s) { s.filter_cutoff = 900.0f; }, {Filter}},
      {"filter envelope amount", [](Sound& s) { s.filter_env_amount = 1000.0f; }, {Filter}},
      {"duty_sweep", [](Sound& s) { s.duty_sweep = 0.4f; }, {}},
  };
  const Sound base = moving_sound();
  const auto shared = frame_controls(base);
  for (const Change& change : changes) {
    Sound changed = base;
    change.apply(changed);
    // Stops the check from passing trivially when a change sets a field to the value it already
    // had.
    ASSERT_NE(changed, base) << change.field;
    const auto own = frame_controls(changed);
    for (const Column column : {Pitch, Attack, Decay, Release, Filter, Tremolo}) {
      const bool shares = same_inputs(own->controls(), shared->controls(), column);
      // A column counts as shared exactly when it is not in the change's set; int(column) prints
      // the enum index.
      EXPECT_EQ(shares, !change.columns.contains(column)) << change.field << ", column " << int(column);
      // A column shared with another sound holds what this sound works out itself.
      if (shares) {
        EXPECT_TRUE(same_bits(values(*own, column), values(*shared, column))) << change.field;
      }
    }
  }
}

TEST(ColumnInputs, ColumnsOfAChangedInputHoldOtherValues) {
  // The changes above are seen in the values, so an input left out of a
  // column would let a voice read another sound's values.
  const Sound base = moving_sound();
  const auto shared = frame_controls(base);
  // Builds fresh controls for the changed sound and compares only the chosen column with the base
  // sound's bits.
  const auto differs = [&](auto apply, Column column) {
    Sound changed = base;
    apply(changed);
    return !same_bits(values(*frame_controls(changed), column), values(*shared, column));
  };
  EXPECT_TRUE(differs([](Sound& s) { s.vibrato.wave = "saw"; }, Column::Pitch));
  EXPECT_TRUE(differs([](Sound& s) { s.arpeggio.offsets = {0.0f, 3.0f, 7.0f}; }, Column::Pitch));
  EXPECT_TRUE(differs([](Sound& s) { s.slide_time = 0.01f; }, Column::Pitch));
  EXPECT_TRUE(differs([](Sound& s) { s.attack.curve = Curve::linear(); }, Column::Attack));
  EXPECT_TRUE(differs([](Sound& s) { s.decay.duration = 0.03f; }, Column::Decay));
  EXPECT_TRUE(differs([](Sound& s) { s.release.curve = Curve::ease_out_only(); }, Column::Release));
  EXPECT_TRUE(differs([](Sound& s) { s.filter_env_amount = 1000.0f; }, Column::Filter));
  EXPECT_TRUE(differs([](Sound& s) { s.tremolo.wave = "sine"; }, Column::Tremolo));
}

}  // namespace
}  // namespace melodrome::synth

namespace melodrome::synth {
namespace {

// With cutoff 100 Hz and an amount of 1500 Hz, z = 1 gives 1600 Hz and z = 0 gives 100 Hz. At z =
// 0.5 the studio profile gives 100·16^0.5 = 400 Hz and the exact profile gives 100 + 750 = 850 Hz.
TEST(PositionControls, StudioFilterEnvelopeMovesEvenlyInOctaves) {
  // From 1600 Hz down to 100 Hz, four octaves, along a linear curve: halfway
  // the studio profile is two octaves down (400 Hz), the exact one halfway in
  // Hz (850 Hz).
  song::Sound sound;
  sound.filter_cutoff = 100.0f;
  sound.filter_env_amount = 1500.0f;
  sound.filter_envelope.duration = 1.0f;
  sound.filter_envelope.curve = song::Curve::linear();
  const auto cutoff_at = [&](song::Profile profile, float z) {
    const float alpha = PositionControls(sound, {}, {}, profile).alpha_for(z);
    // Inverts alpha = 1 − exp(−2π·fc/44100) to get the cutoff back; this is done in double so that
    // the inversion adds little error to the 0.2% tolerance.
    return -std::log(1.0 - static_cast<double>(alpha)) * 44100.0 / (2.0 * 3.14159265358979);
  };
  for (const auto& [profile, start, middle, end] : {std::tuple{song::Profile::Studio, 1600.0, 400.0, 100.0},
                                                    std::tuple{song::Profile::Exact, 1600.0, 850.0, 100.0}}) {
    EXPECT_NEAR(cutoff_at(profile, 1.0f), start, start * 0.002);
    EXPECT_NEAR(cutoff_at(profile, 0.5f), middle, middle * 0.002);
    EXPECT_NEAR(cutoff_at(profile, 0.0f), end, end * 0.002);
  }
}

}  // namespace
}  // namespace melodrome::synth
