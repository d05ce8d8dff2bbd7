#pragma once
/// The effect clause of a layer's `@effect` directive: a keyword and its
/// numbers, with the defaults and clamps applied here so that the renderer
/// gets settings it can use as they are.

#include <cstddef>
#include <string_view>

#include "src/song/effect.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// `text` is the clause after the directive word, e.g. "echo 0.25 0.4 0.3".
/// Failures: "effect needs a type", "unknown effect '{}'",
/// "effect '{}' missing {}", "effect '{} param' needs a parameter name",
/// "invalid number for {}: '{}'". Tokens after the last argument are ignored.
Parsed<song::Effect> parse_effect(std::string_view text, std::size_t line);

}  // namespace melodrome::track
