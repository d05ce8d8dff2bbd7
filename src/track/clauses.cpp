#include "src/track/clauses.hpp"

#include "src/track/value_parsers.hpp"

namespace melodrome::track {

Parsed<std::string> read_quoted(std::string_view first, sections::TokenStream& tokens, std::size_t line) {
  std::string text(first.substr(1));
  while (text.empty() || text.back() != '"') {
    const auto next = tokens.next();
    if (!next) return line_error(line, "unterminated note text (missing '\"')");
    text += ' ';
    text += *next;
  }
  text.pop_back();
  return text;
}

Parsed<song::Arpeggio> parse_arpeggio_clause(sections::TokenStream& tokens, std::size_t line) {
  constexpr std::string_view kNeedsRate = "arpeggio needs 'rate <steps per second>'";
  song::Arpeggio arpeggio;
  const auto first = tokens.peek();
  if (!first || *first == "rate") return line_error(line, "arpeggio needs an offset");
  while (true) {
    const auto token = tokens.next();
    if (!token) return line_error(line, std::string(kNeedsRate));
    if (*token == "rate") break;
    auto offset = parse_float(*token, "arpeggio offset", line);
    if (!offset) return fail(std::move(offset.error()));
    arpeggio.offsets.push_back(*offset);
  }
  const auto rate_token = tokens.next();
  if (!rate_token) return line_error(line, "arpeggio rate needs a value");
  auto rate = parse_float(*rate_token, "arpeggio rate", line);
  if (!rate) return fail(std::move(rate.error()));
  if (*rate <= 0.0f) return line_error(line, std::string(kNeedsRate));
  arpeggio.rate = *rate;
  return arpeggio;
}

}  // namespace melodrome::track
