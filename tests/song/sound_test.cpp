/*
 * Tests default_instrument, which gives a built-in Sound only for six exact waveform names, and
 * rename_references on a Sound.
 */
#include "src/song/sound.hpp"

#include <gtest/gtest.h>

namespace melodrome::song {
namespace {

TEST(DefaultInstrument, EachStandardWaveformPlaysItselfWithTheShortEnvelope) {
  // Each gets one harmonic of its own wave, a 0.004 s linear attack, a 0.04 s eased decay and
  // volume 0.4.
  for (const char* name : {"sine", "saw", "triangle", "hard_square", "soft_square", "hill"}) {
    const auto sound = default_instrument(name);
    ASSERT_TRUE(sound) << name;
    Sound expected;
    expected.harmonics = {Harmonic{name, 1.0f, 1.0f, 0.0f}};
    expected.attack = {0.004f, Curve::linear()};
    expected.decay = {0.04f, Curve::ease()};
    expected.volume = 0.4f;
    EXPECT_EQ(*sound, expected) << name;
  }
}

TEST(DefaultInstrument, OtherNamesHaveNone) {
  // Matching is exact: case, a trailing space, an empty string and near names all give no
  // instrument.
  for (const char* name : {"", "square", "tri", "Sine", "sine ", "lead"}) {
    EXPECT_FALSE(default_instrument(name)) << name;
  }
}

TEST(RenameReferences, RenamesHarmonicWavesOnly) {
  Sound sound;
  sound.harmonics = {{"pad", 1.0f, 0.5f, 0.0f}, {"sine", 2.0f, 0.2f, 0.0f}, {"pad", 3.0f, 0.1f, 0.0f}};
  sound.vibrato.wave = "pad";
  sound.tremolo.wave = "pad";
  sound.samples = {SampleZone{"pad"}};
  const std::map<std::string, std::string, std::less<>> renames = {{"pad", "lib::pad"}};

  // Only harmonic waves are renamed; the vibrato and tremolo waves and the sample path keep "pad"
  // though it is in the map.
  rename_references(sound, renames);

  EXPECT_EQ(sound.harmonics[0].wave, "lib::pad");
  EXPECT_EQ(sound.harmonics[1].wave, "sine");
  EXPECT_EQ(sound.harmonics[2].wave, "lib::pad");
  EXPECT_EQ(sound.vibrato.wave, "pad");
  EXPECT_EQ(sound.tremolo.wave, "pad");
  EXPECT_EQ(sound.samples[0].path, "pad");
}

}  // namespace
}  // namespace melodrome::song
