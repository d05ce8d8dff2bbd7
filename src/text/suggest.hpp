#pragma once
/// "Did you mean" for names, the one routine every program's messages use:
/// the closest known name by edit distance, ignoring ASCII letter case, so
/// that "kik" finds "kick", "sounds" finds "Sounds" and "wlak" finds "walk".

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace melodrome::text {

/// The number of single-character insertions, deletions, substitutions and
/// swaps of two neighbours that turn `a` into `b`, comparing ASCII letters
/// without regard to case; no part is edited twice, so "ca" to "abc" is 3.
std::size_t edit_distance_ignoring_case(std::string_view a, std::string_view b);

/// The candidate closest to `name`, when it is close enough to be a likely
/// slip: at most a third of the longer name's length apart (at least one
/// edit, at most three), and not every character of it. The earliest
/// candidate wins a tie; `name` itself is never suggested.
std::optional<std::string_view> closest_name(std::string_view name, std::span<const std::string_view> candidates);

/// The closest name as a string of its own, for messages that outlive the candidates.
std::optional<std::string> suggestion(std::string_view name, std::span<const std::string_view> candidates);

/// " (did you mean '{}'?)" with a suggestion, else nothing: the end of every
/// message that names something unknown.
std::string did_you_mean(const std::optional<std::string>& suggestion);

}  // namespace melodrome::text
