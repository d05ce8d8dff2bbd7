/*
 * Tests the import layer: reading "@import" lines, telling scheme and URL paths from file paths,
 * resolving a path against the importing file's directory, and loading a document's imports
 * through a Fetch callback. FakeFiles serves file text from a map and logs each request, so every
 * test checks both the merged sections and the order and refresh flag of each fetch. Loading
 * parses the entry text, then resolves its imports from the directory "music"; a failure comes
 * back as a ParseError whose message names the file that failed.
 */
#include "src/text/imports.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fruit_colour_set.hpp"
#include "src/text/document.hpp"

namespace melodrome::text {
namespace {

namespace fs = std::filesystem;
using testing::summary;
using testing::TestDocument;
using Lines = std::vector<std::string>;

/// The text with the system's path separator written as '/' (on Windows a
/// path joins with a backslash), so that one expectation holds everywhere.
std::string slashed(std::string text) {
  // On POSIX the preferred separator is already '/', so nothing changes there.
  std::ranges::replace(text, static_cast<char>(fs::path::preferred_separator), '/');
  return text;
}

// Five of the twelve lines yield no import; the rest map in order to the expected list. A
// "refresh" word after the path sets the flag, the last name after "as" becomes the alias, a
// "refresh" after "as" is an alias, and ideographic spaces separate words like ASCII ones.
TEST(Imports, OnlyAtImportWithASpaceAndAPathIsAnImport) {
  const Lines lines{
      "@import lib.track",
      "@import lib.track as lib",
      "@import  lib.track",
      "@import",
      "@import ",
      "@import\tlib.track",
      " @import lib.track",
      "@importlib.track",
      "@import lib.track as",
      "@import lib.track as refresh",
      "@import lib.track refresh extra as a as b",
      "@import lib.track\u3000as\u3000x",
  };
  const std::vector<ImportLine> expected{
      {"lib.track", std::nullopt, false}, {"lib.track", "lib", false},     {"lib.track", std::nullopt, false},
      {"lib.track", std::nullopt, false}, {"lib.track", "refresh", false}, {"lib.track", "b", true},
      {"lib.track", "x", false},
  };
  EXPECT_EQ(parse_imports(lines), expected);
}

TEST(Imports, SchemesUrlsAndResolvedPaths) {
  const struct {
    std::string_view text;
    bool scheme, url;
  } kinds[] = {
      {"std:drums", true, false},    {"https://x.org/a", true, true}, {"C:/music/a.track", true, false},
      {"a:b/c", true, false},        {"dir/a:b", false, false},       {"a/b://c", false, true},
      {"plain.track", false, false},
  };
  for (const auto& k : kinds) {
    EXPECT_EQ(has_scheme(k.text), k.scheme) << k.text;
    EXPECT_EQ(is_url(k.text), k.url) << k.text;
  }

  // A relative file path joins the base; a scheme path, URL or absolute path comes back unchanged,
  // and a URL base's trailing slashes collapse to one.
  const struct {
    std::optional<fs::path> base;
    std::string_view path;
    std::string resolved;
  } paths[] = {
      {std::nullopt, "parts/bass.track", "parts/bass.track"},
      {"music", "parts/bass.track", "music/parts/bass.track"},
      {"music", "std:drums", "std:drums"},
      {"music", "https://x.org/a.track", "https://x.org/a.track"},
      {"music", "/abs/a.track", "/abs/a.track"},
      {"https://x.org/lib//", "parts/a.track", "https://x.org/lib/parts/a.track"},
  };
  for (const auto& p : paths) EXPECT_EQ(slashed(resolve_import_path(p.base, p.path).string()), p.resolved) << p.path;

  // A URL's key keeps its ".." as written, unlike a file path.
  EXPECT_EQ(cache_key("https://x.org/a/../b.track"), fs::path("https://x.org/a/../b.track"));
}

/// Serves documents from memory and records every request as asked for
/// ("path" or "path (refresh)").
struct FakeFiles {
  // Keys use '/' in lexically normal form, because the lookup normalises each requested path
  // first.
  std::map<std::string, std::string> files;
  std::vector<std::string> asked = {};

  // The callback captures this, so the FakeFiles object must stay alive and unmoved while the
  // returned Fetch is used.
  Fetch fetch() {
    return [this](const fs::path& path, bool refresh) -> std::optional<std::string> {
      asked.push_back(slashed(path.string()) + (refresh ? " (refresh)" : ""));
      // Like a file system, "dir/./a" and "dir/x/../a" name "dir/a".
      const auto found = files.find(slashed(path.lexically_normal().string()));
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
  }

  /// Parses the entry document (in the directory music) and resolves its imports.
  std::expected<TestDocument, ParseError> load(std::string_view text, bool refresh_all = false, bool strict = false) {
    auto document = TestDocument::parse_with(text, false);
    if (!document) return document;
    // Imports in the entry text resolve against "music"; a parse or import failure is returned in
    // place of the document.
    auto resolved = document->resolve_imports_with_strictness(fs::path("music"), refresh_all, strict, fetch());
    if (!resolved) return fail(std::move(resolved.error()));
    return document;
  }
};

// The entry's own entries come first, then each import in order, an import's own entries ahead of
// the ones it imports; later duplicates, such as second's bass and apple, are dropped.
TEST(Imports, ResolveAgainstTheImportingFileAndMergeDepthFirst) {
  FakeFiles files{{
      {"music/parts/bass.track", "@import drums.track\n# Fruits\n## bass\n-> one\n"},
      {"music/parts/drums.track", "# Fruits\n## drums\n"},
      {"music/second.track", "# Fruits\n## second\n## bass\n-> two\n## apple\n# Colours\n## red\n"},
  }};
  const auto document = files.load("@import parts/bass.track\n@import second.track\n# Fruits\n## apple\n-> mine\n");
  ASSERT_TRUE(document) << message(document.error());
  EXPECT_EQ(files.asked, (Lines{"music/parts/bass.track", "music/parts/drums.track", "music/second.track"}));
  EXPECT_EQ(summary(document->sections.fruits), (Lines{"apple->mine", "bass->one", "drums", "second"}));
  EXPECT_EQ(summary(document->sections.colours), (Lines{"red"}));
}

// Each file is fetched once however many paths lead to it, and the repeated "a.track as x" adds no
// x-qualified copies.
TEST(Imports, CyclesAndRepeatedImportsLoadEachFileOnce) {
  FakeFiles files{{
      {"music/song.track", "@import a.track\n# Fruits\n## apple\n-> again\n"},
      {"music/a.track", "@import a.track\n@import ./b.track as b\n# Fruits\n## a\n"},
      {"music/b.track", "@import a.track\n@import song.track\n@import ../music/b.track\n# Fruits\n## b\n"},
  }};
  // The entry document is not visited itself: a chain back to it loads it
  // once more, and its entries all collide with its own.
  const auto document = files.load("@import a.track\n@import a.track as x\n# Fruits\n## apple\n");
  ASSERT_TRUE(document) << message(document.error());
  // The requests keep the "./" of "./b.track", and song.track, imported from b, resolves against
  // that unnormalised directory.
  EXPECT_EQ(files.asked, (Lines{"music/a.track", "music/./b.track", "music/./song.track"}));
  EXPECT_EQ(summary(document->sections.fruits), (Lines{"apple", "a", "b"}));
}

// A missing import is skipped without error and never requested again, even with a later refresh;
// scheme and URL paths reach the callback unjoined. A refresh on one line covers only that file,
// so c.track, imported by a, is asked for without it.
TEST(Imports, UnfetchedImportsAreSkippedAndNotAskedAgain) {
  FakeFiles files{{{"music/a.track", "@import c.track\n# Fruits\n## a\n"}, {"music/c.track", "# Fruits\n## c\n"}}};
  const auto document = files.load(
      "@import missing.track\n@import std:drums\n@import https://x.org/y.track\n@import missing.track refresh\n"
      "@import a.track refresh\n@import b.track\n");
  ASSERT_TRUE(document) << message(document.error());
  EXPECT_EQ(files.asked, (Lines{"music/missing.track", "std:drums", "https://x.org/y.track", "music/a.track (refresh)",
                                "music/c.track", "music/b.track"}));
  EXPECT_EQ(summary(document->sections.fruits), (Lines{"a", "c"}));

  FakeFiles all{files.files};
  // With refresh_all every file, nested ones included, is asked for with a refresh.
  ASSERT_TRUE(all.load("@import a.track\n", true));
  EXPECT_EQ(all.asked, (Lines{"music/a.track (refresh)", "music/c.track (refresh)"}));
}

// Renames come from collisions with the entries merged so far, in import order, in one map for
// both kinds; blue's reference to kiwi stays because lib's kiwi collides with nothing.
TEST(Imports, AnAliasQualifiesCollidingNamesOfEveryKindWithOneMap) {
  const std::map<std::string, std::string> library{
      {"music/lib.track",
       "# Fruits\n## apple\n-> red\n## red\n-> apple\n## kiwi\n-> red\n"
       "# Colours\n## red\n## blue\n-> kiwi\n"},
      {"music/other.track", "# Fruits\n## kiwi\n## fig\n-> kiwi\n"},
  };
  const std::string_view entry = "# Fruits\n## apple\n-> red\n# Colours\n## red\n";

  FakeFiles aliased{library};
  auto document = aliased.load("@import lib.track as lib\n@import other.track as o\n" + std::string(entry));
  ASSERT_TRUE(document) << message(document.error());
  // red collides among the colours, so the fruit named red and every
  // reference to red are qualified too; other's kiwi collides with lib's.
  EXPECT_EQ(summary(document->sections.fruits), (Lines{"apple->red", "lib::apple->lib::red", "lib::red->lib::apple",
                                                       "kiwi->lib::red", "o::kiwi", "fig->o::kiwi"}));
  EXPECT_EQ(summary(document->sections.colours), (Lines{"red", "lib::red", "blue->kiwi"}));

  FakeFiles plain{library};
  // Once lib.track is loaded plainly, its aliased repeat is neither fetched nor merged, and
  // first-wins drops lib's apple and colour red.
  document = plain.load("@import lib.track\n@import lib.track as lib\n" + std::string(entry));
  ASSERT_TRUE(document) << message(document.error());
  EXPECT_EQ(plain.asked, (Lines{"music/lib.track"}));
  EXPECT_EQ(summary(document->sections.fruits), (Lines{"apple->red", "red->apple", "kiwi->red"}));
  EXPECT_EQ(summary(document->sections.colours), (Lines{"red", "blue->kiwi"}));
}

TEST(Imports, AFailureNamesTheInnermostFileAndStopsTheRest) {
  const std::map<std::string, std::string> library{
      {"music/ok.track", "# Fruits\n## ok\n"},
      {"music/a.track", "@import parts/b.track\n# Fruits\n## a\n"},
      {"music/parts/b.track", "# Fruits\n## b\n\nfine\nbad\n"},
      {"music/stray.track", "junk\n# Fruits\n## s\n"},
      {"music/deep.track", "# Fruits\n### x\n"},
  };
  const struct {
    std::string_view entry;
    bool strict;
    std::string_view printed;
    Lines asked;
  } cases[] = {
      {"@import ok.track\n@import a.track\n@import ok2.track\n",
       false,
       "in import music/parts/b.track: line 5: bad item",
       {"music/ok.track", "music/a.track", "music/parts/b.track"}},
      {"@import stray.track\n",
       true,
       "in import music/stray.track: line outside any section: junk",
       {"music/stray.track"}},
      {"@import deep.track\n",
       false,
       "in import music/deep.track: subheader without an enclosing header",
       {"music/deep.track"}},
      {"@import ok.track\nloose words\n", true, "line outside any section: loose words", {}},
  };
  for (const auto& c : cases) {
    FakeFiles files{library};
    const auto document = files.load(c.entry, false, c.strict);
    ASSERT_FALSE(document) << c.entry;
    EXPECT_EQ(slashed(message(document.error())), c.printed);
    EXPECT_EQ(files.asked, c.asked) << c.entry;
  }
  // Without strictness the stray line is nobody's business here.
  FakeFiles files{library};
  EXPECT_TRUE(files.load("@import stray.track\n"));
}

}  // namespace
}  // namespace melodrome::text
