// Imports through symbolic links: a file reached through a link and through
// other relative paths loads once. Not built for Windows, where making a link
// takes an administrator (and Wine makes none).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fruit_colour_set.hpp"
#include "src/text/document.hpp"
#include "src/text/imports.hpp"
#include "test_files.hpp"

namespace melodrome::text {
namespace {

namespace fs = std::filesystem;
using testing::summary;
using testing::TestDocument;
using Lines = std::vector<std::string>;

/// A scratch folder with a "sub" folder in it, and files written there.
struct TempDir : test_files::ScratchDir {
  TempDir() { fs::create_directories(path() / "sub"); }
  void write(const std::string& name, std::string_view text) const { std::ofstream(path() / name) << text; }
};

TEST(Imports, TheSameFileThroughDifferentPathsLoadsOnce) {
  const TempDir dir;
  dir.write("lib.track", "# Fruits\n## lib\n");
  std::error_code error;
  fs::create_symlink(dir.path() / "lib.track", dir.path() / "link.track", error);
  ASSERT_FALSE(error) << error.message();

  Lines asked;
  const Fetch read = [&](const fs::path& path, bool) -> std::optional<std::string> {
    asked.push_back(path.lexically_relative(dir.path()).generic_string());
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  };
  auto document = TestDocument::parse_with(
      "@import lib.track\n@import sub/../lib.track\n@import ./lib.track as x\n@import link.track\n"
      "@import sub/../lib.track\n# Fruits\n## lib\n",
      false);
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->resolve_imports_with_strictness(dir.path(), false, false, read));
  EXPECT_EQ(asked, (Lines{"lib.track"}));
  EXPECT_EQ(summary(document->sections.fruits), (Lines{"lib"}));
  EXPECT_EQ(cache_key(dir.path() / "sub/../link.track"), fs::canonical(dir.path() / "lib.track"));
}

}  // namespace
}  // namespace melodrome::text
