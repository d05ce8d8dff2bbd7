/*
 * Suggests a known name for a misspelled one. `edit_distance_ignoring_case` counts insertions,
 * deletions, substitutions and swaps of neighbours, folding only ASCII letters, and keeps just
 * three rows of the table. `closest_name` first rules candidates out by length, then by that
 * distance, against a limit that grows with the longer name. `suggestion` copies the winner into a
 * string of its own, and `did_you_mean` turns it into the end of a message.
 */
#include "src/text/suggest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace melodrome::text {

namespace {

// Folds only ASCII letters; the bytes of a multi-byte UTF-8 character are compared exactly as they
// are.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t edit_distance_ignoring_case(std::string_view a, std::string_view b) {
  // Three rows of the table: a swap looks two rows back.
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> above(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  // The first row holds the distance from an empty prefix of `a` to each prefix of `b`, so it
  // reads 0, 1, 2, ... When `a` is empty, this row is the result.
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // After these two swaps, `before` holds row i-2 and `above` holds row i-1. `row` takes the
    // oldest storage, and every cell of it is overwritten below.
    std::swap(before, above);
    std::swap(above, row);
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = lower(a[i - 1]) == lower(b[j - 1]);
      // These are the costs of a deletion, an insertion, and a substitution (free when the
      // characters match).
      row[j] = std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + (same ? 0 : 1)});
      // Two neighbouring characters written in swapped order cost one edit from two rows back, so
      // "wlak" against "walk" is 1, not 2.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
  }
  return row[b.size()];
}

std::optional<std::string_view> closest_name(std::string_view name, std::span<const std::string_view> candidates) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (const std::string_view candidate : candidates) {
    if (candidate == name) continue;
    const std::size_t longer = std::max(name.size(), candidate.size());
    // The limit is a third of the longer length, clamped to 1..3. For "kik" and "kick", 4 / 3 = 1,
    // and their distance of 1 passes.
    const std::size_t allowed = std::clamp<std::size_t>(longer / 3, 1, 3);
    // Lengths alone may rule a candidate out before the table is filled.
    const std::size_t length_gap = longer - std::min(name.size(), candidate.size());
    if (length_gap > allowed) continue;
    const std::size_t distance = edit_distance_ignoring_case(name, candidate);
    // A name that shares nothing with the one written is no slip of it ("b" for "a").
    if (distance > allowed || distance >= longer) continue;
    // A strict `<` keeps the earlier candidate on a tie.
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::string> suggestion(std::string_view name, std::span<const std::string_view> candidates) {
  const auto close = closest_name(name, candidates);
  return close ? std::optional<std::string>(*close) : std::nullopt;
}

std::string did_you_mean(const std::optional<std::string>& suggestion) {
  return suggestion ? fmt::format(" (did you mean '{}'?)", *suggestion) : std::string();
}

}  // namespace melodrome::text
