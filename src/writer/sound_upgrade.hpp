#pragma once
/// The pre-0.20 one-line sound syntax (`lead: sine 1.0` before the first block
/// of "# Sounds"), rewritten as the blocks that replaced it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace melodrome::writer {

/// "line {}: cannot rewrite '{}': '{}' is neither one harmonic line nor
/// 'sample \"<file>\"' with an optional pitch range"
struct NotRewritten {
  std::size_t line = 0;  ///< document line, from 1
  std::string text;      ///< the line, trimmed
  std::string rest;      ///< what follows the colon, trimmed

  friend bool operator==(const NotRewritten&, const NotRewritten&) = default;
};

std::string message(const NotRewritten& line);

struct SoundUpgrade {
  std::string text;
  /// The one-line sounds left as they were, in line order.
  std::vector<NotRewritten> kept;
};

/// Every line `<name>: <rest>` (a name without white space) before the first
/// block of a "# Sounds" section becomes a "## <name>" block holding `<rest>`,
/// placed ahead of that section's blocks in line order, when `<rest>` is
/// exactly one harmonic line or `sample "<file>"` with an optional pitch
/// range, every word of it read. Any other such line stays where it is and is
/// listed; other lines are left alone.
SoundUpgrade rewrite_one_line_sounds(std::string_view text);

}  // namespace melodrome::writer
