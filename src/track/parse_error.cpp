#include "src/track/parse_error.hpp"

#include <fmt/format.h>

#include "sections/file.hpp"

namespace melodrome::track {

std::string message(const ParseError& error) {
  return std::visit(
      sections::Overloaded{
          [](const Line& e) { return fmt::format("line {}: {}", e.line, e.message); },
          [](const Document& e) { return e.message; },
          [](const ImportRead& e) {
            return fmt::format("import '{}': read error: {}", sections::utf8_of(e.path), e.error);
          },
          [](const ImportDownload& e) { return fmt::format("import download '{}': {}", e.url, e.message); },
      },
      error);
}

sections::ParseError whole_error(const ParseError& error) {
  return sections::Section{sections::InnerError{sections::InnerKind::Entry, message(error)}};
}

}  // namespace melodrome::track
