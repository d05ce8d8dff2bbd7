/*
 * Reads curve words into `song::Curve` values and reads envelope points. `parse_curve` requires a
 * curve word and fails with the accepted list otherwise. `curve_token` treats the word as
 * optional: it consumes it only when it names a curve. `parse_wave_points` splits its text at
 * commas and reads each piece as x, y and an optional curve word.
 */
#include "src/track/curve_parser.hpp"

#include <fmt/format.h>

#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

// The match is exact and case-sensitive, so "Linear" is not a curve.
std::optional<song::Curve> curve_keyword(std::string_view token) {
  if (token == "linear") return song::Curve::linear();
  if (token == "ease-in") return song::Curve::ease_in_only();
  if (token == "ease-out") return song::Curve::ease_out_only();
  if (token == "ease") return song::Curve::ease();
  return std::nullopt;
}

}  // namespace

Parsed<song::Curve> parse_curve(std::string_view token, std::size_t line) {
  if (auto curve = curve_keyword(token)) return *curve;
  return line_error(line,
                    fmt::format("unknown curve '{}' (expected linear, ease-in, ease-out or ease)", token));
}

std::optional<song::Curve> curve_token(text::TokenStream& tokens) {
  const auto token = tokens.peek();
  if (!token) return std::nullopt;
  const auto curve = curve_keyword(*token);
  // Only a recognised word is consumed; any other word stays in the stream for the caller.
  if (curve) tokens.next();
  return curve;
}

Parsed<std::vector<song::WavePoint>> parse_wave_points(std::string_view text, std::size_t line) {
  std::vector<song::WavePoint> points;
  std::size_t start = 0;
  while (true) {
    // The last piece runs to the end of the text. Example: "0 0, 1 1 linear" gives two points, the
    // first with ease and the second with linear.
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const auto words = text::tokens(piece);
    // An empty piece has no words and fails here, so a trailing comma or an empty text is an
    // error.
    if (words.size() != 2 && words.size() != 3) {
      return line_error(line, "envelope point needs '<x> <y> [curve]'");
    }
    auto x = parse_float(words[0], "envelope x", line);
    if (!x) return fail(std::move(x.error()));
    auto y = parse_float(words[1], "envelope y", line);
    if (!y) return fail(std::move(y.error()));
    // A point written without a curve gets ease.
    song::Curve curve = song::Curve::ease();
    if (words.size() == 3) {
      auto parsed = parse_curve(words[2], line);
      if (!parsed) return fail(std::move(parsed.error()));
      curve = *parsed;
    }
    points.push_back({*x, *y, curve});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return points;
}

}  // namespace melodrome::track
