#pragma once
/// What every fuzz target does with its input first: the loader reads only
/// well-formed UTF-8 (anything else is refused before parsing), so the
/// targets look at nothing else either.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/text/split.hpp"
#include "src/text/text.hpp"

namespace melodrome::fuzz {

/// The input as document text, or nothing when a document could not hold it.
inline std::optional<std::string_view> document_text(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

/// The input's lines as a block's body, cut as the document splitter cuts
/// them: views into `text`.
inline std::vector<std::string_view> block_lines(std::string_view text) { return text::split_lines(text); }

}  // namespace melodrome::fuzz
