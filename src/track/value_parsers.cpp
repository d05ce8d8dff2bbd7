/*
 * Parses the scalar tokens of the language (floats, unsigned counts, booleans, indices) and turns
 * failures into line errors that carry the caller's label. `read_float` and `read_count` hold the
 * syntax and return nothing on bad input. The `parse_*` wrappers add the message, and
 * `parse_positive` and `parse_index` build on the count readers. `is_decimal` checks the whole
 * float syntax before `std::from_chars` runs, and `is_large` decides only the direction of an
 * out-of-range value.
 */
#include "src/track/value_parsers.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace melodrome::track {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// The decimal part after the sign: digits, optional point and digits (not
/// both sides empty), optional exponent with digits.
bool is_decimal(std::string_view s) {
  // Examples: "1.", ".5" and "1e+5" pass, while ".", "1e" and "1,5" fail. The last one stops at
  // ',' and so does not reach the end.
  std::size_t i = 0;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

/// For a decimal out of float range: true when it overflows (its magnitude is
/// at least 1), false when it underflows. Decided from the position of the
/// first significant digit and the exponent, so any exponent size works.
bool is_large(std::string_view s) {
  // A worked case, "0.00012": the first nonzero digit is at index 5, with 1 character before the
  // point, so its position is -(5-1) = -4, which is 1.2e-4. For "123" the position starts at 0 and
  // rises to 2 on the later digits.
  long long position = -1;  // decimal exponent of the first significant digit
  long long digits_before_point = 0;
  bool seen_point = false;
  bool found = false;
  std::size_t i = 0;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      seen_point = true;
    } else if (!found && s[i] != '0') {
      found = true;
      position = seen_point ? -(static_cast<long long>(i) - digits_before_point) : 0;
    } else if (found && !seen_point) {
      ++position;
    }
    // Every character before the point counts, leading zeros included. That is why "00.5" gives
    // position -(3-2) = -1.
    if (!seen_point && s[i] != '.') ++digits_before_point;
  }
  long long exponent = 0;
  if (i < s.size()) {
    ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // The cap keeps `exponent * 10` from overflowing a long long on a huge exponent; capped at
    // 1e9, it still outweighs any position from a realistic token.
    for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000000LL);
    if (negative) exponent = -exponent;
  }
  // "1e39" gives 0+39, so it overflows to infinity. "1e-50" gives -50, so it underflows to zero.
  return position + exponent >= 0;
}

}  // namespace

std::optional<float> read_float(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  // The sign is removed first, so "+inf", "-NaN" and "-1.5" all reach the same checks, and
  // `from_chars`, which accepts no '+', never sees it.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Most numbers start with a digit or a point; only the rest can be a word.
  const bool decimal_start = !body.empty() && (is_digit(body[0]) || body[0] == '.');
  if (!decimal_start &&
      (text::equals_ignoring_case(body, "inf") || text::equals_ignoring_case(body, "infinity"))) {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  if (!decimal_start && text::equals_ignoring_case(body, "nan")) {
    return negative ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
  }
  // `is_decimal` already checks the full syntax, so `from_chars` only converts and rounds here.
  if (!is_decimal(body)) return std::nullopt;

  // from_chars takes no '+' and rounds correctly; the sign is applied after.
  float value = 0.0f;
  const char* first = body.data();
  const char* last = body.data() + body.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  if (end != last) return std::nullopt;
  // On `result_out_of_range` the standard leaves `value` unchanged, so it is set here instead. The
  // sign is applied afterwards: "-1e50" gives -inf and "-1e-50" gives -0.0.
  if (ec == std::errc::result_out_of_range) {
    value = is_large(body) ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::uint64_t> read_count(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // The digit check rejects '-' and anything else `from_chars` would stop at. "+" alone is empty
  // by now and fails.
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Values above 2^64-1, for example "18446744073709551616", give `result_out_of_range` and so
  // nothing.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::unexpected<ParseError> invalid_number(std::string_view label, std::string_view text, std::size_t line) {
  return line_error(line, fmt::format("invalid number for {}: '{}'", label, text));
}

std::optional<std::uint32_t> read_count32(std::string_view text) {
  const auto value = read_count(text);
  // "4294967296" is a valid count but does not fit in 32 bits, so it gives nothing.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

float clamped(float value, float low, float high) {
  // A NaN fails both comparisons and is returned unchanged.
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

Parsed<float> parse_float(std::string_view text, std::string_view label, std::size_t line) {
  if (auto value = read_float(text)) return *value;
  return invalid_number(label, text, line);
}

Parsed<std::string_view> next_value(text::TokenStream& tokens, std::string_view label, std::size_t line) {
  if (const auto token = tokens.next()) return *token;
  return line_error(line, fmt::format("{} needs a value", label));
}

Parsed<float> parse_next_float(text::TokenStream& tokens, std::string_view label, std::size_t line) {
  const auto token = next_value(tokens, label, line);
  if (!token) return fail(std::move(token.error()));
  return parse_float(*token, label, line);
}

Parsed<bool> parse_bool(std::string_view text, std::string_view label, std::size_t line) {
  // The match is case-sensitive: "True" and "ON" fail.
  if (text == "true" || text == "on" || text == "yes" || text == "1") return true;
  if (text == "false" || text == "off" || text == "no" || text == "0" || text.empty()) return false;
  return line_error(line, fmt::format("invalid bool for {}: '{}'", label, text));
}

Parsed<std::uint32_t> parse_positive(std::string_view text, std::string_view label, std::size_t line) {
  const auto value = read_count32(text);
  // Zero and values beyond 32 bits get the same message, for example "invalid positive integer for
  // plays: '0'".
  if (!value || *value == 0) return line_error(line, fmt::format("invalid positive integer for {}: '{}'", label, text));
  return *value;
}

Parsed<std::uint64_t> parse_index(std::string_view text, std::string_view label, std::size_t line) {
  if (auto value = read_count(text)) return *value;
  return line_error(line, fmt::format("invalid index for {}: '{}'", label, text));
}

}  // namespace melodrome::track
