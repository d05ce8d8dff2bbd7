#pragma once
/// Song blocks: a list of '@' lines naming the song's layers and setting its
/// tempo, meter, length, seed, parameters, markers, jumps, the volume of its
/// whole mix and the stingers a game may play over it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "src/text/parse_error.hpp"
#include "src/text/text.hpp"
#include "src/song/song.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// `@tempo <bpm> [<end-bpm>]`: replaces the tempo and drops any binding.
struct TempoDirective {
  song::SongTempo tempo;
};
/// `@length <beats>`
struct LengthDirective {
  float beats = 0.0f;
};
/// `@seed <n>`
struct SeedDirective {
  std::uint32_t seed = 0;
};
/// `@param <name> [<default>]`
struct ParamDirective {
  std::string name;
  float value = 0.0f;
};

/// One song directive other than `@layer`, read but not yet applied.
/// `@volume param <name> [scale]` gives a `song::VolumeBinding`, `@stinger
/// <motif> <sound>` a `song::Stinger`.
using SongDirective =
    std::variant<TempoDirective, song::TempoBinding, LengthDirective, song::Signature, song::Jump, song::JumpAt,
                 song::Marker, ParamDirective, SeedDirective, song::VolumeBinding, song::Stinger>;

/// Reads one directive; `keyword` is written without its '@'. Marker names are
/// checked against numbers here, against each other by the caller.
Parsed<SongDirective> parse_song_directive(std::string_view keyword, std::string_view argument, std::size_t line);

/// The clauses after a jump's target, in their fixed order: a bare skip
/// number, `tempo <bpm>|×<factor>|*<factor>`, `via <motif> sound <name>`,
/// `if <source> <comparison> <value>`. `label` ("jump" or "jump-at") appears
/// in the messages.
Parsed<song::Jump> parse_jump_clauses(text::TokenStream& tokens, std::size_t line, std::string_view label,
                                      std::string_view target);

/// A song block's body lines, numbered from 1. A failure is reported whole:
/// its text carries the line inside the block.
std::expected<song::Song, text::ParseError> parse_song(std::span<const std::string_view> lines);

}  // namespace melodrome::track
