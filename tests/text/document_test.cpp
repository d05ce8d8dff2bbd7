/*
 * Tests SectionList and Document parsing, using the fruit and colour document type and item
 * helpers from the test set. SectionList is checked for building entries from blocks, reporting
 * the failing line, finding by name, merging, finding collisions and applying renames. Document
 * parsing is checked for routing each header to its list, to Meta or to the unknown list, for the
 * prelude before the first header, and for the first error it reports.
 */
#include "src/text/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fruit_colour_set.hpp"

namespace melodrome::text {
namespace {

using testing::Item;
using testing::summary;
using testing::TestDocument;
using Lines = std::vector<std::string>;

// Each entry becomes an Item holding the given ref and no body lines, and the preamble stays
// empty.
SectionList<Item> list_of(std::initializer_list<std::pair<std::string, std::string>> entries) {
  SectionList<Item> list;
  for (const auto& [name, ref] : entries) list.entries.push_back({name, Item{ref, {}}});
  return list;
}

TEST(SectionList, FromBlocksParsesEveryBlockAndIgnoresNestedOnes) {
  // The nested "inner" block holds a "bad" line that parse_item would reject. Success shows that
  // nested blocks are never handed to it.
  const std::vector<Instance> blocks{
      {"apple", 4, {"-> red", "crisp"}, {{"inner", 7, {"bad"}, {}}}},
      {"pear", 9, {}, {}},
  };
  const auto list = SectionList<Item>::from_blocks(blocks, testing::parse_item);
  ASSERT_TRUE(list) << message(list.error());
  EXPECT_EQ(summary(*list), (Lines{"apple->red", "pear"}));
  EXPECT_EQ(list->entries[0].value.lines, (Lines{"-> red", "crisp"}));
  EXPECT_TRUE(list->preamble.empty());
}

TEST(SectionList, FromBlocksReportsTheFailingDocumentLine) {
  // The reported line is pear's line plus the index of the first failing body line: 9 + 2 = 11.
  // The second "bad" is never reached.
  const std::vector<Instance> blocks{{"apple", 4, {"fine"}, {}}, {"pear", 9, {"ok", "", "bad", "bad"}, {}}};
  const auto list = SectionList<Item>::from_blocks(blocks, testing::parse_item);
  ASSERT_FALSE(list);
  EXPECT_EQ(message(list.error()), "line 11: bad item");
}

TEST(SectionList, FindTakesTheFirstEntryOfAName) {
  // Duplicate names are kept as separate entries.
  auto list = list_of({{"lead", "one"}, {"bass", ""}, {"lead", "two"}});
  ASSERT_NE(list.find("lead"), nullptr);
  EXPECT_EQ(list.find("lead")->ref, "one");
  // Lookup is case-sensitive.
  EXPECT_EQ(list.find("Lead"), nullptr);
  // The non-const find returns a pointer the caller can write through, and the change shows
  // through the const overload.
  list.find("bass")->ref = "changed";
  EXPECT_EQ(std::as_const(list).find("bass")->ref, "changed");
}

TEST(SectionList, MergeKeepsExistingEntriesAndDropsLaterDuplicates) {
  auto list = list_of({{"lead", "mine"}, {"bass", "mine"}});
  list.preamble = {"here"};
  auto incoming = list_of({{"bass", "theirs"}, {"drums", "first"}, {"drums", "second"}});
  incoming.preamble = {"there"};
  // Names already present keep their own values. Each new name is added once, from its first
  // occurrence. Preambles are joined in order.
  list.merge_first_wins(std::move(incoming));
  EXPECT_EQ(summary(list), (Lines{"lead->mine", "bass->mine", "drums->first"}));
  EXPECT_EQ(list.preamble, (Lines{"here", "there"}));
}

TEST(SectionList, CollisionsQualifyOnlyNamesTheOtherListHas) {
  const auto incoming = list_of({{"pad", ""}, {"bass", ""}});
  // Only names both lists hold are qualified, as prefix "::" name. "pad" is left alone.
  EXPECT_EQ(incoming.collisions(list_of({{"bass", ""}, {"lead", ""}}), "lib"), (Renames{{"bass", "lib::bass"}}));
  EXPECT_TRUE(incoming.collisions(list_of({}), "lib").empty());
}

TEST(SectionList, RenamesApplyToNamesAndToEveryValuesReferences) {
  auto list = list_of({{"bass", "lead"}, {"pad", "bass"}, {"lead", "pad"}});
  // Each rename applies to entry names and, through rename_item, to refs. "pad" is not in the
  // rename map, so it stays as it is.
  list.apply_renames(Renames{{"bass", "lib::bass"}, {"lead", "lib::lead"}}, testing::rename_item);
  EXPECT_EQ(summary(list), (Lines{"lib::bass->lib::lead", "pad->lib::bass", "lib::lead->pad"}));
}

TEST(Document, SectionsGoToTheirKindsMetaOrTheUnknownList) {
  // "# fruits" differs in case from "# Fruits", so it goes to the unknown list unparsed. The
  // second "# Fruits" appends its entries and preamble to the first one's. The body of "### note"
  // is not parsed.
  const auto document = TestDocument::parse_with(
      "@import lib.track\n"  // 1
      "\n"                   // 2
      "# Fruits\n"           // 3
      "fruit words\n"        // 4
      "## apple\n"           // 5
      "-> red\n"             // 6
      "### note\n"           // 7
      "bad\n"                // 8: nested blocks are never parsed
      "# Colours\n"          // 9
      "## red\n"             // 10
      "# Meta\n"             // 11
      "@title First\n"       // 12
      "# fruits\n"           // 13
      "## ignored\n"         // 14
      "bad\n"                // 15
      "# Fruits\n"           // 16
      "more words\n"         // 17
      "## apple\n"           // 18
      "-> green\n"           // 19
      "## pear\n"            // 20
      "# Meta\n"             // 21
      "@author Second\n",    // 22
      false);
  ASSERT_TRUE(document) << message(document.error());
  EXPECT_EQ(document->prelude, (Lines{"@import lib.track", ""}));
  EXPECT_EQ(summary(document->sections.fruits), (Lines{"apple->red", "apple->green", "pear"}));
  EXPECT_EQ(document->sections.fruits.preamble, (Lines{"fruit words", "more words"}));
  // Of the two apple entries, find returns the earlier one.
  EXPECT_EQ(document->sections.fruits.find("apple")->ref, "red");
  EXPECT_EQ(summary(document->sections.colours), (Lines{"red"}));
  // The last Meta section replaces the earlier ones whole.
  EXPECT_EQ(document->meta, (Meta{std::nullopt, "Second", std::nullopt, {}, std::nullopt}));
  ASSERT_EQ(document->unknown.size(), 1u);
  EXPECT_EQ(document->unknown[0].name, "fruits");
  // The unknown instance's line number, 15, is that of its first body line.
  EXPECT_EQ(document->unknown[0].instances, (std::vector<OwnedInstance>{{"ignored", 15, {"bad"}, {}}}));
}

TEST(Document, WithoutSectionsEverythingIsPrelude) {
  // With no header every line is prelude, kept verbatim including the indented directive.
  const auto document = TestDocument::parse_with("text\n\n  @import x\n", false);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->prelude, (Lines{"text", "", "  @import x"}));
  EXPECT_TRUE(document->sections.fruits.entries.empty());
  EXPECT_TRUE(document->unknown.empty());
  EXPECT_EQ(document->meta, Meta{});
}

TEST(Document, FirstFailurePrintsAsTheDocumentLayerError) {
  const struct {
    std::string_view text;
    bool strict;
    std::string_view printed;
  } cases[] = {
      {"# Fruits\n## apple\nok\n\n## pear\n\nfine\nbad\n", false, "line 8: bad item"},
      {"# Colours\n## red\nbad\n# Meta\nhello\n", false, "line 3: bad item"},
      {"# Meta\nhello\n# Colours\n## red\nbad\n", false, "expected a '@directive value' line, got 'hello'"},
      {"# Fruits\n### deep\n", false, "subheader without an enclosing header"},
      {"@import a\n stray words \n# Fruits\n", true, "line outside any section: stray words"},
  };
  for (const auto& c : cases) {
    const auto document = TestDocument::parse_with(c.text, c.strict);
    ASSERT_FALSE(document) << c.text;
    // The cases show the first failure in document order is the one reported: the Meta error comes
    // before the later Colours error, and a "###" with no "##" above it fails on its own.
    EXPECT_EQ(message(document.error()), c.printed);
  }
  // The same text that fails in strict mode parses when strict is false.
  EXPECT_TRUE(TestDocument::parse_with("@import a\n stray words \n# Fruits\n", false));
}

}  // namespace
}  // namespace melodrome::text
