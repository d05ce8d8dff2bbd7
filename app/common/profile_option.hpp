#pragma once
/// "--profile <name>", read alike by every program that renders: the
/// renderer and the player.

#include <expected>
#include <string>
#include <string_view>

#include "src/song/profile.hpp"

namespace melodrome::app {

inline constexpr std::string_view kProfileOption = "--profile";

/// The profile the option's value names, or the line to print.
inline std::expected<song::Profile, std::string> profile_option(std::string_view value) {
  const auto named = song::profile_named(value);
  if (!named) return std::unexpected(song::unknown_profile(value));
  return *named;
}

}  // namespace melodrome::app
