// The bundled examples are documentation: they must keep loading.

#include "src/track/song_program.hpp"

#include <gtest/gtest.h>

namespace melodrome::track {
namespace {

TEST(Examples, EveryBundledSongLoads) {
  const auto examples = std::filesystem::path(SOURCE_DIR) / "examples";
  int songs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    if (entry.path().extension() != ".track") continue;
    const auto program = SongProgram::load(entry.path());
    EXPECT_TRUE(program) << entry.path() << ": " << (program ? "" : text::message(program.error()));
    ++songs;
  }
  EXPECT_GE(songs, 2);
}

}  // namespace
}  // namespace melodrome::track
