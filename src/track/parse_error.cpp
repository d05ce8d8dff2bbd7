#include "src/track/parse_error.hpp"

#include <fmt/format.h>

namespace melodrome::track {

std::string message(const ParseError& error) {
  return std::visit(
      sections::Overloaded{
          [](const Line& e) { return fmt::format("line {}: {}", e.line, e.message); },
          [](const Document& e) { return e.message; },
          [](const ImportRead& e) {
            return fmt::format("import '{}': read error: {}", e.path.string(), e.error);
          },
          [](const ImportDownload& e) { return fmt::format("import download '{}': {}", e.url, e.message); },
      },
      error);
}

sections::ParseError section_at(std::size_t line, const ParseError& error) {
  return sections::SectionAt{line, sections::InnerError{sections::InnerKind::Entry, message(error)}};
}

sections::ParseError whole_error(const ParseError& error) {
  return sections::Section{sections::InnerError{sections::InnerKind::Entry, message(error)}};
}

}  // namespace melodrome::track
