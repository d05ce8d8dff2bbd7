#pragma once
/// Clauses shared by several line grammars: quoted text (note text, override
/// text, sample paths) and the arpeggio clause (notes and sounds).

#include <cstddef>
#include <string>
#include <string_view>

#include "src/text/text.hpp"
#include "src/song/arpeggio.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// Gathers a quoted text that starts with `first` (a token beginning with a
/// double quote): while the text does not end with a double quote, a space
/// and the next token are appended; the closing quote is then removed. Runs of
/// white space inside therefore become single spaces.
/// "unterminated note text (missing '\"')" when the tokens run out first.
Parsed<std::string> read_quoted(std::string_view first, text::TokenStream& tokens, std::size_t line);

/// The tokens after the word `arpeggio`: offsets up to the word `rate`, then
/// the rate, which must be above 0.
Parsed<song::Arpeggio> parse_arpeggio_clause(text::TokenStream& tokens, std::size_t line);

/// A value bound to a song parameter, as `@volume` and `@tempo` write it.
struct ParamBinding {
  std::string param;
  float scale = 1.0f;
};

/// The tokens after the word `param` of `@<directive> param <name> [scale]`.
/// "@{} param needs a parameter name"; the scale is read as "{} scale".
Parsed<ParamBinding> parse_param_binding(text::TokenStream& tokens, std::string_view directive, std::size_t line);

}  // namespace melodrome::track
