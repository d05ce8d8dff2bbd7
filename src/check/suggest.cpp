/*
 * Measures how far apart two names are as a case-blind edit distance, kept in one rolling row of
 * the table. It picks the nearest candidate only within a limit that grows with the longer name.
 */
#include "src/check/suggest.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace melodrome::check {

namespace {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t edit_distance_ignoring_case(std::string_view a, std::string_view b) {
  // One row of the classic table at a time.
  std::vector<std::size_t> row(b.size() + 1);
  // The first row is the cost of building each prefix of `b` from nothing: 0, 1, 2 and so on.
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // `diagonal` holds the previous row's value at j-1, which `row[j-1]` has already overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<std::string_view> closest_name(std::string_view name, std::span<const std::string_view> candidates) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (const std::string_view candidate : candidates) {
    // This check is case-sensitive, so "sounds" can still suggest "Sounds" at distance 0.
    if (candidate == name) continue;
    const std::size_t longer = std::max(name.size(), candidate.size());
    // "kik" against "kick": longer is 4, 4/3 is 1, so one edit is allowed; the distance is 1, so
    // "kick" is suggested.
    const std::size_t allowed = std::clamp<std::size_t>(longer / 3, 1, 3);
    // Lengths alone may rule a candidate out before the table is filled.
    const std::size_t length_gap = longer - std::min(name.size(), candidate.size());
    if (length_gap > allowed) continue;
    const std::size_t distance = edit_distance_ignoring_case(name, candidate);
    if (distance > allowed) continue;
    // A strict less-than keeps the earliest of equally close candidates.
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace melodrome::check
