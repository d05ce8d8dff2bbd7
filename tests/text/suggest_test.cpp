#include "src/text/suggest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace melodrome::text {
namespace {

TEST(Suggest, TheClosestNameIgnoringCaseCountsASwapAsOneEdit) {
  const std::vector<std::string_view> names = {"kick",   "snare", "Sounds", "hard_square", "lead",
                                               "danger", "walk",  "a",      "=="};
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"kik", "kick"},
      {"KICK", "kick"},
      {"sounds", "Sounds"},
      {"snar", "snare"},
      {"hard_sqare", "hard_square"},
      {"dangr", "danger"},
      {"wlak", "walk"},  // one swap; three letters apart would be two edits, too many for four letters
      {"kcik", "kick"},
      {"=", "=="},
      {"kick", std::nullopt},  // the name itself is never suggested
      {"b", std::nullopt},     // a name that shares nothing is no slip
      {"pno", std::nullopt},
      {"drums", std::nullopt},
      {"leadguitar", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(closest_name(name, names), expected) << name;
  }
  const std::tuple<std::string_view, std::string_view, std::size_t> distances[] = {
      {"Sounds", "sounds", 0}, {"kitten", "sitting", 3}, {"", "abc", 3},
      {"wlak", "walk", 1},     {"ab", "BA", 1},          {"ca", "abc", 3},  // no part is edited twice
  };
  for (const auto& [a, b, expected] : distances) {
    EXPECT_EQ(edit_distance_ignoring_case(a, b), expected) << a << " " << b;
  }
}

TEST(Suggest, TheHintEndsAMessageOnlyWithASuggestion) {
  EXPECT_EQ(did_you_mean(std::string("danger")), " (did you mean 'danger'?)");
  EXPECT_EQ(did_you_mean(std::nullopt), "");
}

}  // namespace
}  // namespace melodrome::text
