/*
 * Tests cutting text into lines and then into a prelude, sections and a block tree: parse_header
 * and Parser track the path of open headers line by line, and split_document groups lines under
 * the headers above them. Also covers reject_stray_meta and how ParseError messages nest and shift
 * lines.
 */
#include "src/text/split.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace melodrome::text {
namespace {

using Lines = std::vector<std::string>;

// Only a carriage return directly before a line feed is dropped, and a final line feed starts no
// empty line.
TEST(Split, LinesAreCutAtLineFeedsDroppingOneCarriageReturnBeforeEach) {
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"a\rb\n", {"a\rb"}},
      {"x\r", {"x\r"}},  // no line feed follows: the carriage return stays
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_lines(text), lines) << "input: '" << text << "'";
}

// Any line starting with '#' is a header, no space needed; the first field counts the open headers
// it closes, the second is its trimmed name. In "### # x" only the leading hashes set the level.
TEST(Split, HeaderLinesChangeThePathOfOpenHeaders) {
  const struct {
    Lines path;
    std::string_view line;
    std::optional<PathChanges> change;  // nothing: a body line
  } cases[] = {
      {{}, "plain text", std::nullopt},
      {{}, " # indented", std::nullopt},
      {{}, "", std::nullopt},
      {{}, "#Songs", PathChanges{0, "Songs"}},
      {{}, "#", PathChanges{0, ""}},
      {{"S"}, "##  a\u3000b \t", PathChanges{0, "a\u3000b"}},
      {{"S"}, "# T", PathChanges{1, "T"}},
      {{"S", "a", "b"}, "# T", PathChanges{3, "T"}},
      {{"S", "a", "b"}, "## c", PathChanges{2, "c"}},
      {{"S", "a"}, "### # x", PathChanges{0, "# x"}},
  };
  for (const auto& c : cases) {
    const auto header = parse_header(c.path, c.line);
    ASSERT_TRUE(header) << c.line;
    EXPECT_EQ(*header, c.change) << c.line;
  }

  Lines path{"S", "a", "b"};
  // Closing two of three open headers leaves one, which apply returns, before c is added.
  EXPECT_EQ((PathChanges{2, "c"}.apply(path)), 1u);
  EXPECT_EQ(path, (Lines{"S", "c"}));
}

// A level may be at most one more than the open headers; ten thousand hashes get the same error.
TEST(Split, AHeaderMayGoOnlyOneLevelDeeper) {
  const std::string many_hashes(10'000, '#');
  const std::pair<Lines, std::string_view> cases[] = {
      {{}, "## a"}, {{"S"}, "### a"}, {{"S", "a"}, "#####"}, {{}, many_hashes}};
  for (const auto& [path, line] : cases) {
    const auto header = parse_header(path, line);
    ASSERT_FALSE(header) << line;
    EXPECT_EQ(message(header.error()), "subheader without an enclosing header");
  }
}

// The parser keeps the open headers between calls, so each line is judged against the path the
// earlier lines left.
TEST(Split, ParserReportsBodyLinesAndHeaderLevels) {
  Parser parser;
  const auto read = [&](std::string_view line) {
    auto result = parser.line(line);
    EXPECT_TRUE(result) << line;
    return result.value_or(Parser::Body{});
  };
  EXPECT_EQ(std::get<Parser::Header>(read("# S")).level, 1u);
  EXPECT_EQ(std::get<Parser::Header>(read("## a")).level, 2u);
  EXPECT_EQ(std::get<Parser::Body>(read("x")).text, "x");
  EXPECT_EQ(std::get<Parser::Header>(read("### b")).level, 3u);
  EXPECT_EQ(parser.path(), (Lines{"S", "a", "b"}));
  EXPECT_EQ(std::get<Parser::Header>(read("## c")).level, 2u);
  EXPECT_EQ(parser.path(), (Lines{"S", "c"}));
  EXPECT_FALSE(parser.line("#### too deep"));
}

// A repeated header starts a second section rather than joining the first. Section lines drop
// blanks and keep indentation, an indented '#' line is body text, and a block's line is the first
// past its header and leading blanks, as "second" at 15 shows.
TEST(Split, DocumentBecomesPreludeSectionsAndBlockTree) {
  const auto split = split_document(
      "@import a\n"        // 1
      "\n"                 // 2
      "# Songs\n"          // 3
      "\n"                 // 4
      "  section line\n"   // 5
      "\n"                 // 6
      "## first\n"         // 7
      "\n"                 // 8
      "x\n"                // 9
      " # not a header\n"  // 10
      "\n"                 // 11
      "### inner\n"        // 12
      "y\n"                // 13
      "## second\n"        // 14
      "#Songs\n"           // 15
      "## third \n"        // 16
      "  \n");             // 17
  ASSERT_TRUE(split) << message(split.error());
  EXPECT_EQ(split->prelude, (Lines{"@import a", ""}));
  ASSERT_EQ(split->sections.size(), 2u);

  const RawSection& songs = split->sections[0];
  EXPECT_EQ(songs.name, "Songs");
  EXPECT_EQ(songs.lines, (std::vector<std::string_view>{"  section line"}));
  const std::vector<Instance> blocks{
      {"first", 9, {"x", " # not a header"}, {{"inner", 13, {"y"}, {}}}},
      {"second", 15, {}, {}},
  };
  EXPECT_EQ(songs.instances, blocks);

  const RawSection& again = split->sections[1];
  EXPECT_EQ(again.name, "Songs");
  EXPECT_TRUE(again.lines.empty());
  // A block of blank lines only keeps none; its line moves past them.
  EXPECT_EQ(again.instances, (std::vector<Instance>{{"third", 18, {}, {}}}));
}

TEST(Split, BlockLineIsTheFirstLineAfterLeadingBlanks) {
  const auto split = split_document("# S\n\n## a\n\n\nx\ny\n\n");
  ASSERT_TRUE(split);
  ASSERT_EQ(split->sections.size(), 1u);
  EXPECT_EQ(split->sections[0].instances, (std::vector<Instance>{{"a", 6, {"x", "y"}, {}}}));
}

TEST(Split, CarriageReturnLineFeedsSplitLikeLineFeeds) {
  const std::string unix_text = "pre\n\n# S\nline\n## a\n\nx \n### b\ny\n";
  std::string windows_text;
  for (const char c : unix_text) windows_text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto unix_split = split_document(unix_text);
  const auto windows_split = split_document(windows_text);
  ASSERT_TRUE(unix_split && windows_split);
  EXPECT_EQ(windows_split->prelude, unix_split->prelude);
  ASSERT_EQ(windows_split->sections.size(), 1u);
  EXPECT_EQ(windows_split->sections[0].lines, unix_split->sections[0].lines);
  EXPECT_EQ(windows_split->sections[0].instances, unix_split->sections[0].instances);
}

TEST(Split, EmptyTextHasNothing) {
  const auto split = split_document("");
  ASSERT_TRUE(split);
  EXPECT_TRUE(split->prelude.empty());
  EXPECT_TRUE(split->sections.empty());
}

TEST(Split, SubheadersWithoutTheirHeaderFailTheSplit) {
  for (const std::string_view text : {"## a\n", "prelude\n\n## a", "# S\n### a\n", "# S\n## a\n#### b"}) {
    const auto split = split_document(text);
    ASSERT_FALSE(split) << text;
    EXPECT_EQ(message(split.error()), "subheader without an enclosing header") << text;
  }
}

// Blank lines and lines starting with '@' after trimming pass; only the first other line is
// reported, trimmed of Unicode white space.
TEST(Split, StrayMetaRejectsTheFirstLineNotStartingWithAt) {
  EXPECT_TRUE(reject_stray_meta(Lines{"", "@import a", "  @title x  ", "\t"}));
  const auto stray = reject_stray_meta(Lines{"@import a", " ", "  some text\u3000", "more"});
  ASSERT_FALSE(stray);
  EXPECT_EQ(message(stray.error()), "line outside any section: some text");
}

TEST(ParseError, MessagesNestAndOnlySectionAtShifts) {
  const ParseError at = SectionAt{3, InnerError{InnerKind::Entry, "line 3: unknown sound 'x'"}};
  EXPECT_EQ(message(at.shifted(10)), "line 12: line 3: unknown sound 'x'");
  const ParseError import = Import{"lib.track", std::make_shared<const ParseError>(at.shifted(10))};
  EXPECT_EQ(message(import), "in import lib.track: line 12: line 3: unknown sound 'x'");
  EXPECT_EQ(message(import.shifted(10)), message(import));
  EXPECT_EQ(message(ParseError{Section{InnerError{InnerKind::Meta, "x"}}}.shifted(10)), "x");
}

}  // namespace
}  // namespace melodrome::text
