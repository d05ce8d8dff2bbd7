/*
 * Parses the body of a tuning block into a `song::Tuning`. `parse_tuning` hands each line to
 * `read_tuning_line`, and all lines write into the same tuning in order, so "equal" discards what
 * earlier lines set. The finished tuning is normalised once, after the last line. `parse_ratio` is
 * shared with other parsers, and its errors carry the block line that `parse_tuning` rewraps.
 */
#include "src/track/tuning_parser.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "src/text/text.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

/// Beyond 2^24 steps a float can no longer tell i/n from its neighbours, and
/// the table would take hundreds of megabytes or more: such counts are refused
/// like any other count out of range.
constexpr std::uint64_t kMaxEqualSteps = std::uint64_t{1} << 24;

Parsed<void> read_tuning_line(song::Tuning& tuning, std::string_view text, std::size_t line) {
  text::TokenStream tokens(text);
  const std::string_view first = *tokens.peek();
  if (first == "equal") {
    tokens.next();
    const auto count_token = tokens.next();
    if (!count_token) return line_error(line, "equal needs a step count");
    // The count goes through `read_count`, so "equal -3" and "equal 12.5" fail with "invalid step
    // count". "equal 16777217" fails too, because it is above the 2^24 limit.
    const auto count = read_count(*count_token);
    if (!count || *count > kMaxEqualSteps) {
      return line_error(line, fmt::format("invalid step count '{}'", *count_token));
    }
    // The whole tuning is reassigned, which drops any period and ratios set by earlier lines. The
    // narrowing cast cannot truncate because the count is at most 2^24.
    tuning = song::equal_tuning(static_cast<std::uint32_t>(*count));
    return {};
  }
  if (first == "period") {
    tokens.next();
    const auto ratio_token = tokens.next();
    if (!ratio_token) return line_error(line, "period needs a ratio");
    // Only the first token after "period" is read; more tokens on the line are left unread.
    auto period = parse_ratio(*ratio_token, line);
    if (!period) return fail(std::move(period.error()));
    tuning.period = *period;
    return {};
  }
  // On any other line every token is a ratio: "9/8 5/4 4/3" appends three values, and the first
  // bad token fails the whole line.
  while (const auto token = tokens.next()) {
    auto ratio = parse_ratio(*token, line);
    if (!ratio) return fail(std::move(ratio.error()));
    tuning.ratios.push_back(*ratio);
  }
  return {};
}

}  // namespace

Parsed<float> parse_ratio(std::string_view token, std::size_t line) {
  // Only the first '/' splits, so in "3/2/1" the denominator text "2/1" fails as a number. "3/2"
  // gives 1.5.
  const std::size_t slash = token.find('/');
  if (slash == std::string_view::npos) return parse_float(token, "ratio", line);
  auto numerator = parse_float(token.substr(0, slash), "ratio numerator", line);
  if (!numerator) return numerator;
  auto denominator = parse_float(token.substr(slash + 1), "ratio denominator", line);
  if (!denominator) return denominator;
  // "-0" and "0.0" both compare equal to 0.0f and are refused. A denominator of "inf" passes and
  // gives 0.
  if (*denominator == 0.0f) return line_error(line, "ratio has zero denominator");
  return *numerator / *denominator;
}

std::expected<song::Tuning, text::ParseError> parse_tuning(std::span<const std::string_view> lines) {
  song::Tuning tuning;
  const auto read = read_block_lines(
      lines, [&](std::string_view text, std::size_t line) { return read_tuning_line(tuning, text, line); });
  // The failing line's number and error are wrapped by `section_at`, which gives the error its
  // block line.
  if (!read) return fail(section_at(read.error().line, read.error().error));
  song::normalise(tuning);
  return tuning;
}

}  // namespace melodrome::track
