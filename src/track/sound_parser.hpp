#pragma once
/// The grammar of a sound block: harmonic lines and '@' directives.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/text/parse_error.hpp"
#include "src/song/sound.hpp"

namespace melodrome::track {

/// Reads the body lines of one `## <name>` block under `# Sounds`, numbered
/// from 1 with blank lines counted. Lines take effect in order: a repeated
/// directive keeps its later value, harmonic lines and samples append, and a
/// "voice" directive replaces the preset and appends its parameters. The first
/// failing line ends parsing and is reported at its block line:
/// "line 3: line 3: unknown sound directive 'vol'".
std::expected<song::Sound, text::ParseError> parse_sound(std::span<const std::string_view> lines);

/// The most words the sound directive `name` (without its '@') reads after
/// its name; nothing for "sample", "arpeggio" and "voice", whose length
/// depends on their words, and for names that are no directive.
std::optional<std::size_t> sound_directive_words(std::string_view name);

}  // namespace melodrome::track
