/*
 * Tests Meta::from_block, which fills title, author, description and tags from "@directive value"
 * lines and from named blocks, and the errors it reports.
 */
#include "src/text/meta.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace melodrome::text {
namespace {

using MetaLines = std::vector<std::string_view>;

// Values are trimmed but keep inner spacing, a repeated directive keeps its last value, the last
// Tags block replaces earlier ones, tag lines are trimmed with blanks dropped, nested blocks are
// ignored, and description lines join with line feeds exactly as written.
TEST(Meta, DirectivesAndBlocksFillTheFields) {
  const std::vector<Instance> blocks{
      {"Tags", 5, {"old"}, {}},
      {"Tags", 7, {" ambient ", "", "dark"}, {{"Nested", 10, {"ignored"}, {}}}},
      {"Description", 12, {"First line", "", "  third, as written  "}, {}},
  };
  const auto meta =
      Meta::from_block(MetaLines{"", "@title  My  Song \t", "@author Someone", "@author Someone Else"}, blocks);
  ASSERT_TRUE(meta) << message(meta.error());
  EXPECT_EQ(meta->title, "My  Song");
  EXPECT_EQ(meta->author, "Someone Else");
  EXPECT_EQ(meta->description, "First line\n\n  third, as written  ");
  EXPECT_EQ(meta->tags, (std::vector<std::string>{"ambient", "dark"}));
}

TEST(Meta, BlankSectionIsEmpty) {
  const auto meta = Meta::from_block(MetaLines{"", " \t"}, {});
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta, Meta{});
}

TEST(Meta, FailuresPrintTheMetaErrorAlone) {
  const struct {
    MetaLines lines;
    std::vector<Instance> blocks;
    std::string_view printed;
  } cases[] = {
      {{"@title"}, {}, "meta '@title' needs a value"},
      {{"@title \u3000 "}, {}, "meta '@title' needs a value"},
      {{"@foo"}, {}, "meta '@foo' needs a value"},  // the value is checked before the name
      {{"@"}, {}, "meta '@' needs a value"},
      {{"@ title x"}, {}, "unknown meta directive '@'"},
      {{"@Title x"}, {}, "unknown meta directive '@Title'"},
      {{"@title ok", "  My Song  "}, {}, "expected a '@directive value' line, got 'My Song'"},
      {{}, {{"Tags", 3, {"a"}, {}}, {"Credits", 5, {"me"}, {}}}, "unknown meta subsection '## Credits'"},
  };
  for (const auto& c : cases) {
    const auto meta = Meta::from_block(c.lines, c.blocks);
    ASSERT_FALSE(meta) << c.printed;
    EXPECT_EQ(message(meta.error()), c.printed);
    // Every failure is a Section error of kind Meta, carrying no line number; a value of only
    // white space counts as missing.
    const auto* section = std::get_if<Section>(&meta.error());
    ASSERT_NE(section, nullptr) << c.printed;
    EXPECT_EQ(section->source.kind, InnerKind::Meta);
  }
}

}  // namespace
}  // namespace melodrome::text
