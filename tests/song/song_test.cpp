/*
 * Tests a default Song and rename_references, which rewrites names found in a Renames map.
 */
#include "src/song/song.hpp"

#include <gtest/gtest.h>

namespace melodrome::song {
namespace {

// A default song is 120 bpm at ratio 1 in 4/4 with no bindings, seed, length or lists; a default
// Jump skips nothing and changes no tempo.
TEST(Song, DefaultsAreA120BpmFourFourSongWithNothingElse) {
  const Song song;
  EXPECT_EQ(song.tempo, (SongTempo{120.0f, 1.0f}));
  EXPECT_EQ(song.signature, (Signature{4, 4}));
  EXPECT_FALSE(song.tempo_binding);
  EXPECT_FALSE(song.seed);
  EXPECT_FALSE(song.length);
  EXPECT_TRUE(song.layers.empty() && song.markers.empty() && song.params.empty() && song.jumps.empty() &&
              song.jump_ats.empty());
  const Jump jump;
  EXPECT_EQ(jump.skip, 0.0f);
  EXPECT_TRUE(std::holds_alternative<NoTempoChange>(jump.tempo));
  EXPECT_FALSE(jump.via || jump.condition);
}

// Names in the map that appear only as a marker, a param, the jump condition's source or the
// volume binding stay as they are, as do names absent from the map such as bass, intro, hit and
// pad.
TEST(Song, RenameReferencesTouchesLayersJumpTargetsTransitionsAndStingersOnly) {
  const Renames renames = {{"drums", "lib::drums"}, {"outro", "lib::outro"},   {"sting", "lib::sting"},
                           {"bell", "lib::bell"},   {"chorus", "lib::chorus"}, {"energy", "lib::energy"}};
  const JumpCondition condition{ParamSource{"energy"}, Comparison::Greater, 1.0f};
  Song song;
  song.layers = {"drums", "bass", "drums"};
  song.markers = {{"chorus", 8.0f}};
  song.params = {{"energy", 0.5f}};
  song.jumps = {Jump{"outro", 0.0f, NoTempoChange{}, JumpTransition{"sting", "bell"}, condition},
                Jump{"intro", 0.0f, NoTempoChange{}, std::nullopt, std::nullopt}};
  song.jump_ats = {JumpAt{std::string("chorus"),
                          Jump{"outro", 0.0f, CarryTempo{1.5f}, JumpTransition{"sting", "pad"}, std::nullopt}}};
  song.volume_binding = VolumeBinding{"energy", 1.0f};
  song.stingers = {Stinger{"sting", "bell"}, Stinger{"hit", "pad"}};

  Song expected = song;
  expected.layers = {"lib::drums", "bass", "lib::drums"};
  expected.jumps[0].target = "lib::outro";
  expected.jumps[0].via = JumpTransition{"lib::sting", "lib::bell"};
  expected.jump_ats[0].jump.target = "lib::outro";
  expected.jump_ats[0].jump.via = JumpTransition{"lib::sting", "pad"};
  expected.stingers[0] = Stinger{"lib::sting", "lib::bell"};

  // Every layer entry is renamed, duplicates included, and each field of a jump transition or
  // stinger is looked up on its own.
  song.rename_references(renames);
  EXPECT_EQ(song, expected);
}

}  // namespace
}  // namespace melodrome::song
