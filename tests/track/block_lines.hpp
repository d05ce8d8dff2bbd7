#pragma once
// The lines of a block written as one text, split at line feeds (a trailing
// line feed gives an empty last line, as a blank line inside a block would),
// as views into the text, like the lines a document split hands a parser.

#include <string>
#include <string_view>
#include <vector>

namespace melodrome::track {

inline std::vector<std::string_view> block(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

/// Views of lines a test keeps as strings, to hand a block parser.
inline std::vector<std::string_view> views(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

}  // namespace melodrome::track
