/*
 * Moves block-relative errors onto document lines and renders any ParseError as printed text. An
 * Import error prints its path followed by its nested error.
 */
#include "src/text/parse_error.hpp"

#include <fmt/format.h>

#include "src/text/result.hpp"

namespace melodrome::text {

ParseError ParseError::shifted(std::size_t offset) const {
  if (const auto* at = std::get_if<SectionAt>(this)) {
    return SectionAt{offset + at->line - 1, at->source};
  }
  // A Section whose block_start is already set keeps it, so shifting twice does not move it again.
  if (const auto* whole = std::get_if<Section>(this); whole && whole->block_start == 0) {
    return Section{whole->source, offset};
  }
  return *this;
}

std::string message(const ParseError& error) {
  return std::visit(
      Overloaded{
          [](const SubheaderWithoutHeader&) -> std::string { return "subheader without an enclosing header"; },
          [](const StrayLine& e) { return fmt::format("line outside any section: {}", e.line); },
          [](const Section& e) { return e.source.text; },
          [](const SectionAt& e) { return fmt::format("line {}: {}", e.line, e.source.text); },
          [](const Import& e) { return fmt::format("in import {}: {}", e.path, message(*e.source)); },
          [](const OutOfMemory&) -> std::string { return "not enough memory to load the document"; },
      },
      error);
}

}  // namespace melodrome::text
