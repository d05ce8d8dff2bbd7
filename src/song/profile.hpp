#pragma once
/// How a document is rendered: the exact renderer, or the studio one with
/// band-limited oscillators, a DC blocker on each layer and a final clip that
/// keeps the true peak below full scale. A profile changes how a document
/// sounds, never what it means: the notes, their timing, lengths and
/// parameters are the same in both.

#include <optional>
#include <string>
#include <string_view>

namespace melodrome::song {

enum class Profile { Exact, Studio };

/// The profile a word names ("exact" or "studio"), or nothing.
constexpr std::optional<Profile> profile_named(std::string_view word) {
  if (word == "exact") return Profile::Exact;
  if (word == "studio") return Profile::Studio;
  return std::nullopt;
}

/// "unknown profile '{}' (expected exact or studio)"
std::string unknown_profile(std::string_view word);

}  // namespace melodrome::song
