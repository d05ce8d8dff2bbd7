/*
 * Tests SongProgram::load against the fixture files. It checks which song becomes the entry and
 * that the base directory is taken from the loaded path. It also checks how imported documents
 * merge under an alias prefix that renames colliding entries and every reference to them. The
 * names helper flattens a section list into its entry names in stored order, so the assertions
 * also check that imported entries follow the entry document's own.
 */
#include "src/track/song_program.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace melodrome::track {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(FIXTURES_DIR) / "program";

template <class T>
std::vector<std::string> names(const text::SectionList<T>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list.entries) out.push_back(entry.name);
  return out;
}

TEST(SongProgram, EntrySongIsTheFirstOfTheEntryDocumentOrElseOfItsImports) {
  const auto two = SongProgram::load(kFixtures / "two_songs.track");
  ASSERT_TRUE(two) << text::message(two.error());
  EXPECT_EQ(two->entry, "intro");
  EXPECT_EQ(two->base_directory, kFixtures);

  // songless.track has no song of its own, so the entry falls back to the first song found among
  // its imports.
  const auto songless = SongProgram::load(kFixtures / "songless.track");
  ASSERT_TRUE(songless) << text::message(songless.error());
  EXPECT_EQ(songless->entry, "lib_song");
}

TEST(SongProgram, AnAliasQualifiesCollidingNamesOfEveryKindAndTheirReferences) {
  // lib.track also imports itself; unreachable and remote imports are skipped.
  const auto program = SongProgram::load(kFixtures / "aliased.track");
  ASSERT_TRUE(program) << text::message(program.error());
  const TrackSections& s = program->document.sections;
  EXPECT_EQ(program->entry, "main");
  EXPECT_EQ(names(s.songs), (std::vector<std::string>{"main", "lib_song"}));
  EXPECT_EQ(names(s.sounds), (std::vector<std::string>{"lead", "lib::lead"}));
  EXPECT_EQ(names(s.motifs), (std::vector<std::string>{"riff", "lib::riff"}));
  EXPECT_EQ(names(s.reverbs), (std::vector<std::string>{"hall"}));
  // The imported layer "lead" shares its name with a colliding sound.
  EXPECT_EQ(names(s.layers), (std::vector<std::string>{"lead", "lib::lead"}));

  // Index 1 is the imported layer, because imported entries are stored after the entry document's
  // own.
  const Layer& imported = s.layers.entries[1].value;
  EXPECT_EQ(imported.name, "lib::lead");
  EXPECT_EQ(imported.notes.at(0).sound, "lib::lead");
  EXPECT_EQ(imported.motifs.at(0).motif, "lib::riff");
  EXPECT_EQ(imported.motifs.at(0).sound, "lib::lead");
  // The reverb preset reference keeps its bare name, matching the single "hall" listed in
  // s.reverbs.
  EXPECT_EQ(std::get<song::NamedReverb>(imported.effects.at(0)).preset, "hall");

  const song::Song& lib_song = s.songs.entries[1].value;
  EXPECT_EQ(lib_song.layers, (std::vector<std::string>{"lib::lead"}));
  // The jump target stays "main", unprefixed, naming the entry document's song.
  EXPECT_EQ(lib_song.jumps.at(0).target, "main");
  ASSERT_TRUE(lib_song.jumps.at(0).via);
  EXPECT_EQ(lib_song.jumps.at(0).via->motif, "lib::riff");
  EXPECT_EQ(lib_song.jumps.at(0).via->sound, "lib::lead");

  // The entry document's own entries are untouched.
  EXPECT_EQ(s.layers.entries[0].value.notes.at(0).sound, "lead");
}

TEST(SongProgram, ABareFileNameResolvesAgainstTheCurrentDirectory) {
  const auto cwd = std::filesystem::current_path();
  // The working directory is restored before any ASSERT, so a failing check cannot leave later
  // tests running inside the fixture directory.
  std::filesystem::current_path(kFixtures);
  const auto program = SongProgram::load("two_songs.track");
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(program);
  // A path with no directory part gives an empty base directory, not the current directory's path.
  EXPECT_EQ(program->base_directory, std::filesystem::path());
}

}  // namespace
}  // namespace melodrome::track
