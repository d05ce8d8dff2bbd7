#pragma once
/// "Did you mean" for names: the closest defined name by edit distance,
/// ignoring ASCII letter case, so that "kik" finds "kick" and "sounds" finds
/// "Sounds".

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace melodrome::check {

/// The number of single-character insertions, deletions and substitutions
/// that turn `a` into `b`, comparing ASCII letters without regard to case.
std::size_t edit_distance_ignoring_case(std::string_view a, std::string_view b);

/// The candidate closest to `name`, when it is close enough to be a likely
/// slip: at most a third of the longer name's length apart (at least one
/// edit, at most three). The earliest candidate wins a tie; `name` itself is
/// never suggested.
std::optional<std::string_view> closest_name(std::string_view name, std::span<const std::string_view> candidates);

}  // namespace melodrome::check
