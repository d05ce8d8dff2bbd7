#pragma once
// The lines of a block written as one text, split at line feeds (a trailing
// line feed gives an empty last line, as a blank line inside a block would).

#include <string>
#include <string_view>
#include <vector>

namespace melodrome::track {

inline std::vector<std::string> block(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace melodrome::track
