#pragma once
/// The line grammar shared by layer and motif blocks: note lines and their
/// options, placement lines, indented curve and override lines, and the `@`
/// directives of a layer. Each parser takes a trimmed line and its number in
/// the block; failures are line errors with that number.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/text/text.hpp"
#include "src/song/arpeggio.hpp"
#include "src/song/curve.hpp"
#include "src/song/note.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// Block lines beginning with a space or a tab refine the item above them.
bool is_indented(std::string_view line);

/// The next token read as a number with the rules of parse_float; `missing`
/// is the whole message when the line has ended ("note needs start").
Parsed<float> parse_required_float(text::TokenStream& tokens, std::string_view missing, std::string_view label,
                                   std::size_t line);

/// The options of one note line, folded into the note when the line ends.
struct NoteOptions {
  std::vector<song::WavePoint> pitch_points;   ///< from `glide`
  std::vector<song::WavePoint> volume_points;  ///< from `vol-ramp`
  std::string text;
  bool text_mark = false;
  song::Arpeggio arpeggio;
  float volume = 1.0f;
  std::uint32_t repeat = 0;
};

/// The tokens after a note's duration: quoted text, `glide <steps> [curve]`,
/// `volume <gain>`, `vol-ramp <factor> [curve]`, `arpeggio ... rate <r>` and
/// `repeat <count>`, in any order, a later one replacing an earlier one.
Parsed<NoteOptions> parse_note_options(text::TokenStream& tokens, std::size_t line);

/// Makes the default note `note` a note of `duration` beats holding its
/// pitch, with the options folded in (their glide becomes the pitch motion).
/// The note is filled where it stands, so that a layer builds its notes in
/// place.
void fill_note(song::Note& note, std::string_view sound, float start, float pitch, float duration,
               NoteOptions&& options);

/// What a note line says when one of its three numbers is missing.
struct NoteFieldMessages {
  std::string_view start;
  std::string_view pitch;
  std::string_view duration;
};
inline constexpr NoteFieldMessages kLayerNoteFields{"note needs start", "note needs pitch", "note needs duration"};
inline constexpr NoteFieldMessages kMotifNoteFields{"motif note needs start", "motif note needs pitch",
                                                    "motif note needs duration"};

/// `<start> <pitch> <duration> {option}` of a note line, read into the
/// default note `note`.
std::expected<void, ParseError> read_note_fields(song::Note& note, std::string_view sound, text::TokenStream& tokens,
                                                 const NoteFieldMessages& missing, std::size_t line);
/// The same, as a new note.
Parsed<song::Note> parse_note_fields(std::string_view sound, text::TokenStream& tokens,
                                     const NoteFieldMessages& missing, std::size_t line);

/// What a content line of a layer creates.
using TrackItem = std::variant<song::Note, song::MotifInstance, song::SubtrackInstance>;

/// What a content line of a layer places, told by its first token alone.
enum class TrackLineKind { Note, Motif, Subtrack };
TrackLineKind track_line_kind(std::string_view text);

/// `motif <name> <start> <sound> {option}`, `subtrack <layer> <start> [<sound>]
/// {option}` or `<sound> <start> <pitch> <duration> {option}`; a first token
/// naming an audio file is refused.
Parsed<TrackItem> parse_track_line(std::string_view text, std::size_t line);

/// A line of the kind `Note` as parse_track_line reads it, into the default
/// note `note`, which the caller has already put where the note is kept.
std::expected<void, ParseError> read_layer_note(song::Note& note, std::string_view text, std::size_t line);

/// True when the text after the last '.' is wav, mp3, ogg or flac in any ASCII
/// letter case.
bool is_audio_filename(std::string_view token);

/// Whether an indented line is a note curve: its first token is `pitch` or
/// `volume`.
bool is_note_curve(std::string_view text);

/// `pitch <points>` sets the note's pitch motion over its duration; `volume
/// <points>` its volume curve. "note curve needs points" without points.
std::expected<void, ParseError> apply_note_curve(song::Note& note, std::string_view text, std::size_t line);

/// `note <index> {field}` appends an override; `trim <from> <count>` sets the
/// trim.
std::expected<void, ParseError> apply_placement_override(song::MotifInstance& placement, std::string_view text,
                                                         std::size_t line);
std::expected<void, ParseError> apply_placement_override(song::SubtrackInstance& placement, std::string_view text,
                                                         std::size_t line);

/// The directives of a directive line: each starts after an '@' that is
/// followed by an ASCII letter and runs to the next such '@', trimmed; empty
/// pieces are dropped. `@volume 0.5 @pan -0.3` holds two.
std::vector<std::string_view> split_directives(std::string_view text);

/// One directive cut at its first white space into its keyword and its
/// trimmed argument: "volume 0.5" is "volume" and "0.5".
struct DirectiveParts {
  std::string_view keyword;
  std::string_view argument;
};
DirectiveParts split_directive(std::string_view directive);

}  // namespace melodrome::track
