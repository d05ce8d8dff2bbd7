/*
 * Turns a track error into its printed text and wraps that text for the document layer.
 * whole_error adds no document line, so a `Line` error keeps only its block line, as message
 * printed it.
 */
#include "src/track/parse_error.hpp"

#include <fmt/format.h>

#include "src/text/file.hpp"

namespace melodrome::track {

std::string message(const ParseError& error) {
  // The visit has one formatter for each of the four alternatives, so a new alternative of
  // ParseError needs one here or the visit does not compile.
  return std::visit(
      text::Overloaded{
          [](const Line& e) { return fmt::format("line {}: {}", e.line, e.message); },
          [](const Document& e) { return e.message; },
          [](const ImportRead& e) {
            return fmt::format("import '{}': read error: {}", text::utf8_of(e.path), e.error);
          },
          [](const ImportDownload& e) { return fmt::format("import download '{}': {}", e.url, e.message); },
      },
      error);
}

text::ParseError whole_error(const ParseError& error) {
  return text::Section{text::InnerError{text::InnerKind::Entry, message(error)}};
}

}  // namespace melodrome::track
