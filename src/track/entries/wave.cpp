/*
 * Parses a wave block into points. Each trimmed, non-blank line is read by `parse_wave_point`,
 * which also receives the point before it. Each x must lie in 0..1 and be at least the previous x.
 * The y value is unchecked, and the curve defaults to ease. A failure is reported as `section_at`
 * with the block line.
 */
#include "src/track/entries/wave.hpp"

#include "src/text/text.hpp"
#include "src/track/curve_parser.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

Parsed<song::WavePoint> parse_wave_point(const std::optional<song::WavePoint>& previous, std::string_view text,
                                         std::size_t line) {
  text::TokenStream tokens(text);
  const auto x_token = tokens.next();
  const auto y_token = tokens.next();
  // Reading a third token and then peeking for a fourth rejects extra tokens: "0.5 1 linear extra"
  // fails.
  const auto curve_token = tokens.next();
  if (!x_token || !y_token || tokens.peek()) {
    return line_error(line, "wave vertex needs '<x> <y>' plus an optional curve");
  }
  auto x = parse_float(*x_token, "wave x", line);
  if (!x) return fail(std::move(x.error()));
  auto y = parse_float(*y_token, "wave y", line);
  if (!y) return fail(std::move(y.error()));
  // Written so that NaN fails too: evaluation relies on every x being in range.
  if (!(*x >= 0.0f && *x <= 1.0f)) return line_error(line, "wave x must be within 0..=1");
  // Equal x values pass, so "0.5 0" followed by "0.5 1" makes a vertical step.
  if (previous && previous->x > *x) return line_error(line, "wave vertices must run in non-decreasing x");
  song::Curve curve = song::Curve::ease();
  if (curve_token) {
    auto parsed = parse_curve(*curve_token, line);
    if (!parsed) return fail(std::move(parsed.error()));
    curve = *parsed;
  }
  return song::WavePoint{*x, *y, curve};
}

std::expected<Wave, text::ParseError> Wave::parse(std::span<const std::string_view> lines) {
  Wave wave;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = text::trim(lines[i]);
    if (text.empty()) continue;
    // The first point has no previous point, so only its range is checked.
    std::optional<song::WavePoint> previous;
    if (!wave.points.empty()) previous = wave.points.back();
    auto point = parse_wave_point(previous, text, i + 1);
    // The line number counts blank lines, matching the line's position in the block.
    if (!point) return fail(section_at(i + 1, point.error()));
    wave.points.push_back(*point);
  }
  return wave;
}

}  // namespace melodrome::track
