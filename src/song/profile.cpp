/*
 * Builds the message for a word naming neither known profile.
 */
#include "src/song/profile.hpp"

#include <fmt/format.h>

namespace melodrome::song {

std::string unknown_profile(std::string_view word) {
  return fmt::format("unknown profile '{}' (expected exact or studio)", word);
}

}  // namespace melodrome::song
