/*
 * Parses clauses shared by several line grammars. Each parser takes words from a `TokenStream` it
 * shares with its caller and leaves the following words for that caller. Its own errors name the
 * given line through `line_error`, while errors from the value parsers are passed on unchanged
 * with `fail`.
 */
#include "src/track/clauses.hpp"

#include <fmt/format.h>

#include "src/track/value_parsers.hpp"

namespace melodrome::track {

Parsed<std::string> read_quoted(std::string_view first, text::TokenStream& tokens, std::size_t line) {
  // The opening quote is dropped. With `"hi` followed by `there"`, the loop appends " there", and
  // the result is "hi there". A lone `"` leaves the text empty, so at least one more token is
  // read.
  std::string text(first.substr(1));
  while (text.empty() || text.back() != '"') {
    const auto next = tokens.next();
    if (!next) return line_error(line, "unterminated note text (missing '\"')");
    text += ' ';
    text += *next;
  }
  // For the token `""`, this leaves an empty string.
  text.pop_back();
  return text;
}

Parsed<song::Arpeggio> parse_arpeggio_clause(text::TokenStream& tokens, std::size_t line) {
  constexpr std::string_view kNeedsRate = "arpeggio needs 'rate <steps per second>'";
  song::Arpeggio arpeggio;
  const auto first = tokens.peek();
  // `peek` leaves the first offset in the stream for the loop; an immediate `rate` or no token at
  // all means no offsets.
  if (!first || *first == "rate") return line_error(line, "arpeggio needs an offset");
  while (true) {
    const auto token = tokens.next();
    // The tokens ran out before the word `rate`, so the rate is missing too.
    if (!token) return line_error(line, std::string(kNeedsRate));
    if (*token == "rate") break;
    auto offset = parse_float(*token, "arpeggio offset", line);
    if (!offset) return fail(std::move(offset.error()));
    arpeggio.offsets.push_back(*offset);
  }
  auto rate = parse_next_float(tokens, "arpeggio rate", line);
  if (!rate) return fail(std::move(rate.error()));
  // A zero or negative rate gets the same message as a missing one.
  if (*rate <= 0.0f) return line_error(line, std::string(kNeedsRate));
  arpeggio.rate = *rate;
  return arpeggio;
}

Parsed<ParamBinding> parse_param_binding(text::TokenStream& tokens, std::string_view directive, std::size_t line) {
  const auto name = tokens.next();
  if (!name) return line_error(line, fmt::format("@{} param needs a parameter name", directive));
  ParamBinding binding{std::string(*name)};
  // The scale is optional and defaults to 1; any tokens after it are left for the caller.
  if (const auto scale_token = tokens.next()) {
    auto scale = parse_float(*scale_token, fmt::format("{} scale", directive), line);
    if (!scale) return fail(std::move(scale.error()));
    binding.scale = *scale;
  }
  return binding;
}

}  // namespace melodrome::track
