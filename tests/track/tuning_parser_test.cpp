/*
 * Tests parse_tuning: its error messages, how ratio lines build a scale, and the default of an
 * empty block. It also checks how an equal directive discards what came before while later lines
 * keep modifying the result. As in the sound tests, messages carry the block-relative "line N: "
 * prefix twice.
 */
#include "src/track/tuning_parser.hpp"
#include "tests/track/block_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/song/float_math.hpp"
#include "track/parse_results.hpp"

namespace melodrome::track {
namespace {

using song::Tuning;
using Lines = std::vector<std::string>;

Tuning parsed_tuning(const Lines& lines) { return value_of(parse_tuning(views(lines))); }

TEST(TuningParser, EveryMessageOnASingleLineBlock) {
  const std::pair<std::string, std::string> cases[] = {
      {"equal", "equal needs a step count"},
      {"equal -5", "invalid step count '-5'"},
      {"equal +", "invalid step count '+'"},
      {"equal 12.5", "invalid step count '12.5'"},
      {"equal 18446744073709551616", "invalid step count '18446744073709551616'"},
      // More steps than single precision can tell apart.
      {"equal 16777217", "invalid step count '16777217'"},
      {"period", "period needs a ratio"},
      {"period x", "invalid number for ratio: 'x'"},
      {"period 2/0", "ratio has zero denominator"},
      {"3/0", "ratio has zero denominator"},
      {"1 3/-0", "ratio has zero denominator"},
      {"3/x", "invalid number for ratio denominator: 'x'"},
      {"x/2", "invalid number for ratio numerator: 'x'"},
      {"1/2/3", "invalid number for ratio denominator: '2/3'"},
      {"/2", "invalid number for ratio numerator: ''"},
      {"3/", "invalid number for ratio denominator: ''"},
      {"1 1,5", "invalid number for ratio: '1,5'"},
      {"Equal 12", "invalid number for ratio: 'Equal'"},
      {"x/0", "invalid number for ratio numerator: 'x'"},
  };
  for (const auto& [line, expected] : cases) {
    const auto tuning = parse_tuning(views(Lines{line}));
    ASSERT_FALSE(tuning) << line;
    EXPECT_EQ(text::message(tuning.error()), "line 1: line 1: " + expected) << line;
  }
  const auto tuning = parse_tuning(views(Lines{"1 9/8", "", "  5/4 x  "}));
  ASSERT_FALSE(tuning);
  EXPECT_EQ(text::message(tuning.error()), "line 3: line 3: invalid number for ratio: 'x'");
}

TEST(TuningParser, RatiosPeriodsAndNormalisation) {
  // An empty or whitespace-only block gives the single ratio 1 with a period of 2.
  EXPECT_EQ(parsed_tuning({}), (Tuning{{1.0f}, 2.0f}));
  EXPECT_EQ(parsed_tuning({"", "  "}), (Tuning{{1.0f}, 2.0f}));
  EXPECT_EQ(parsed_tuning({"1 9/8 5/4 4/3 3/2 5/3 15/8", "period 2"}),
            (Tuning{{1.0f, 1.125f, 1.25f, 4.0f / 3.0f, 1.5f, 5.0f / 3.0f, 1.875f}, 2.0f}));
  // Ratios from several lines join one list and are divided by the first. So 2, 3 and 4 become 1,
  // 1.5 and 2, while the period stays 2 because it is not divided.
  EXPECT_EQ(parsed_tuning({"2 3", "4"}), (Tuning{{1.0f, 1.5f, 2.0f}, 2.0f}));
  // With a first ratio of 0, the values are left as written.
  EXPECT_EQ(parsed_tuning({"0 1 2"}), (Tuning{{0.0f, 1.0f, 2.0f}, 2.0f}));
  // Here 2 and 3 become 1 and 1.5, the period 3/2 is read as 1.5, and the trailing word is
  // ignored.
  EXPECT_EQ(parsed_tuning({"2 3", "period 3/2 ignored"}), (Tuning{{1.0f, 1.5f}, 1.5f}));  // the period is kept
}

TEST(TuningParser, EqualReplacesEverythingAndLaterLinesModifyIt) {
  EXPECT_EQ(parsed_tuning({"equal 12"}), song::equal_tuning(12));
  EXPECT_EQ(parsed_tuning({"equal +12"}), song::equal_tuning(12));
  // "equal 0" gives the same result as an empty block.
  EXPECT_EQ(parsed_tuning({"equal 0"}), (Tuning{{1.0f}, 2.0f}));
  // "equal 2" discards the earlier ratios and the period of 3, giving 1 and 2 to the power 1/2
  // over a period of 2.
  EXPECT_EQ(parsed_tuning({"1 3/2", "period 3", "equal 2"}), (Tuning{{1.0f, song::math::exp2(0.5f)}, 2.0f}));
  // A period line after equal changes only the period.
  EXPECT_EQ(parsed_tuning({"equal 2", "period 3"}), (Tuning{{1.0f, song::math::exp2(0.5f)}, 3.0f}));

  // A ratio after "equal 12" is appended as a thirteenth step, and the twelve equal steps stay as
  // they were.
  const Tuning thirteen = parsed_tuning({"equal 12", "3/2"});
  ASSERT_EQ(thirteen.ratios.size(), 13u);
  EXPECT_EQ(thirteen.ratios[11], song::equal_tuning(12).ratios[11]);
  EXPECT_EQ(thirteen.ratios[12], 1.5f);
}

TEST(TuningParser, HostileLinesFailCleanly) {
  const std::string long_token(10000, '7');
  // An overlong step count, a line of bare slashes and a zero denominator of ten thousand digits
  // must all fail. The last check shows that infinite ratios and periods still parse.
  EXPECT_FALSE(parse_tuning(views(Lines{"equal " + long_token})));
  EXPECT_FALSE(parse_tuning(views(Lines{std::string(10000, '/')})));
  EXPECT_FALSE(parse_tuning(views(Lines{"1/" + std::string(10000, '0')})));
  EXPECT_TRUE(parse_tuning(views(Lines{long_token, "period " + long_token})));  // infinite ratios are numbers
}

}  // namespace
}  // namespace melodrome::track
