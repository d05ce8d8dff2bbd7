/*
 * Parses the lines of a layer block: track lines that are notes, motif placements or subtrack
 * placements, note curve lines, placement override lines, and text made of '@' directives. Each
 * parser walks a TokenStream from left to right and stops at the first problem with a line_error
 * for the caller's line number, passing nested errors through unchanged with fail. A note line
 * goes through read_note_fields, which reads start, pitch and duration in that order, collects the
 * optional words with parse_note_options and applies them with fill_note. Later override lines
 * attach to an already parsed motif or subtrack through apply_placement_override.
 */
#include "src/track/layer_lines.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "src/track/clauses.hpp"
#include "src/track/curve_parser.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

using text::TokenStream;
using Done = std::expected<void, ParseError>;

// ASCII only, so an '@' followed by a digit, a space or a non-ASCII byte does not open a directive
// in split_directives.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// The `transpose <steps>` and `tuning <name>` options of a placement line, in
/// any order, a later one overwriting an earlier one.
template <class Placement>
Done read_placement_options(TokenStream& tokens, Placement& placement, std::string_view kind, std::size_t line) {
  // Runs until the tokens are used up, so a repeated option keeps its last value: "transpose 2
  // transpose -1" leaves -1.
  while (const auto token = tokens.next()) {
    if (*token == "transpose") {
      auto steps = parse_next_float(tokens, "transpose", line);
      if (!steps) return fail(std::move(steps.error()));
      placement.transpose = *steps;
    } else if (*token == "tuning") {
      const auto name = tokens.next();
      if (!name) return line_error(line, "tuning needs a name");
      placement.tuning = std::string(*name);
    } else {
      return line_error(line, fmt::format("unexpected {} token '{}'", kind, *token));
    }
  }
  return {};
}

// Name, start and sound are all required and must come in this order; only the options after them
// may vary.
Parsed<TrackItem> parse_motif_line(TokenStream& tokens, std::size_t line) {
  song::MotifInstance placement;
  const auto name = tokens.next();
  if (!name) return line_error(line, "motif needs a name");
  placement.motif = std::string(*name);
  auto start = parse_required_float(tokens, "motif needs start", "start", line);
  if (!start) return fail(std::move(start.error()));
  placement.start = *start;
  const auto sound = tokens.next();
  if (!sound) return line_error(line, "motif needs a sound");
  placement.sound = std::string(*sound);
  if (auto done = read_placement_options(tokens, placement, "motif", line); !done) {
    return fail(std::move(done.error()));
  }
  return placement;
}

// The sound is optional and is taken from the token after the start unless that token is an option
// word. For example, "subtrack bass 4 transpose 2" has no sound, while "subtrack bass 4 lead" has
// sound lead.
Parsed<TrackItem> parse_subtrack_line(TokenStream& tokens, std::size_t line) {
  song::SubtrackInstance placement;
  const auto name = tokens.next();
  if (!name) return line_error(line, "subtrack needs a name");
  placement.layer = std::string(*name);
  auto start = parse_required_float(tokens, "subtrack needs start", "start", line);
  if (!start) return fail(std::move(start.error()));
  placement.start = *start;
  // Only the position right after the start may hold the sound.
  if (const auto sound = tokens.peek(); sound && *sound != "transpose" && *sound != "tuning") {
    placement.sound = std::string(*sound);
    // The sound token was only peeked at, so it is consumed here before the options are read.
    tokens.next();
  }
  if (auto done = read_placement_options(tokens, placement, "subtrack", line); !done) {
    return fail(std::move(done.error()));
  }
  return placement;
}

/// `note <index> {field}`: one override, appended.
Done read_note_override(TokenStream& tokens, std::vector<song::NoteOverride>& overrides, std::size_t line) {
  const auto index_token = tokens.next();
  if (!index_token) return line_error(line, "note override needs an index");
  auto index = parse_index(*index_token, "note index", line);
  if (!index) return fail(std::move(index.error()));
  song::NoteOverride override;
  override.index = *index;
  // Fields may repeat and the last value wins; skip is the one field that takes no value.
  while (const auto field = tokens.next()) {
    if (*field == "skip") {
      override.skip = true;
      continue;
    }
    if (*field == "pitch-curve") {
      // The points take the rest of the line.
      auto points = parse_wave_points(tokens.rest(), line);
      if (!points) return fail(std::move(points.error()));
      override.pitch_curve = std::move(*points);
      break;
    }
    const auto value = tokens.next();
    if (!value) return line_error(line, fmt::format("override '{}' needs a value", *field));
    if (*field == "text") {
      // The value must open with a quote; read_quoted is given the stream so that a text
      // containing spaces can span several tokens.
      if (value->front() != '"') return line_error(line, "override text must be quoted");
      auto text = read_quoted(*value, tokens, line);
      if (!text) return fail(std::move(text.error()));
      // Every leading apostrophe is dropped, so "''la" gives la and a text made only of
      // apostrophes becomes empty. Unlike a note's own text, no mark is kept.
      const std::size_t marks = text->find_first_not_of('\'');
      text->erase(0, marks == std::string::npos ? text->size() : marks);
      override.text = std::move(*text);
      continue;
    }
    // The value is read before the field name is looked at.
    auto number = parse_float(*value, *field, line);
    // Because of this order, "bogus x" reports an invalid number for bogus rather than an unknown
    // field.
    if (!number) return fail(std::move(number.error()));
    if (*field == "pitch") {
      override.pitch = *number;
    } else if (*field == "start") {
      override.start = *number;
    } else if (*field == "duration") {
      override.duration = *number;
    } else if (*field == "glide") {
      override.glide = *number;
    } else if (*field == "volume") {
      override.volume = *number;
    } else {
      return line_error(line, fmt::format("unknown override field '{}'", *field));
    }
  }
  // Overrides are appended in line order; two overrides for the same index stay as separate
  // entries.
  overrides.push_back(std::move(override));
  return {};
}

/// `trim <from> <count>`.
Done read_trim(TokenStream& tokens, std::optional<song::PlacementTrim>& trim, std::size_t line) {
  // Both tokens are drawn before either is checked, so a missing from and a missing count give the
  // same message.
  const auto from_token = tokens.next();
  const auto count_token = tokens.next();
  if (!from_token || !count_token) return line_error(line, "trim needs <from> <count>");
  auto from = parse_index(*from_token, "trim from", line);
  if (!from) return fail(std::move(from.error()));
  auto count = parse_index(*count_token, "trim count", line);
  if (!count) return fail(std::move(count.error()));
  // A third token is refused. A later trim line replaces this one, since trim is assigned rather
  // than appended.
  if (tokens.next()) return line_error(line, "trim takes only <from> <count>");
  trim = song::PlacementTrim{*from, *count};
  return {};
}

Done apply_override_line(std::optional<song::PlacementTrim>& trim, std::vector<song::NoteOverride>& overrides,
                         std::string_view text, std::size_t line) {
  TokenStream tokens(text);
  // A blank line yields an empty head and reaches the error with "got ''".
  const std::string_view head = tokens.next().value_or(std::string_view{});
  if (head == "note") return read_note_override(tokens, overrides, line);
  if (head == "trim") return read_trim(tokens, trim, line);
  return line_error(line, fmt::format("placement override must be 'note' or 'trim', got '{}'", head));
}

}  // namespace

// Only a leading space or tab counts; an empty line is not indented.
bool is_indented(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// The missing message is used only when no token is left; a token that is present but bad gets
// parse_float's own message under label.
Parsed<float> parse_required_float(TokenStream& tokens, std::string_view missing, std::string_view label,
                                   std::size_t line) {
  const auto token = tokens.next();
  if (!token) return line_error(line, std::string(missing));
  return parse_float(*token, label, line);
}

Parsed<NoteOptions> parse_note_options(TokenStream& tokens, std::size_t line) {
  NoteOptions options;
  while (const auto token = tokens.next()) {
    const std::string_view word = *token;
    // A token opening with a quote starts a text, and a later text replaces an earlier one.
    if (word.front() == '"') {
      auto text = read_quoted(word, tokens, line);
      if (!text) return fail(std::move(text.error()));
      // Only one leading apostrophe is removed and turned into the mark: "'la" gives la with the
      // mark set, while "''la" gives 'la.
      if (!text->empty() && text->front() == '\'') {
        text->erase(0, 1);
        options.text_mark = true;  // a later text does not clear the mark
      }
      options.text = std::move(*text);
    } else if (word == "glide") {
      auto steps = parse_required_float(tokens, "glide needs an offset", "glide", line);
      if (!steps) return fail(std::move(steps.error()));
      // The curve word after the offset is optional and defaults to ease; it shapes the move from
      // 0 to the offset.
      const song::Curve curve = curve_token(tokens).value_or(song::Curve::ease());
      options.pitch_points.clear();
      // An offset of zero leaves no pitch points, so "glide 0" cancels an earlier glide, while
      // "glide 3" gives the points (0, 0) and (1, 3).
      if (*steps != 0.0f) {
        options.pitch_points = {{0.0f, 0.0f, curve}, {1.0f, *steps, song::Curve::linear()}};
      }
    } else if (word == "volume") {
      auto gain = parse_next_float(tokens, "volume", line);
      if (!gain) return fail(std::move(gain.error()));
      options.volume = *gain;
    } else if (word == "vol-ramp") {
      auto factor = parse_required_float(tokens, "vol-ramp needs a target factor", "vol-ramp", line);
      if (!factor) return fail(std::move(factor.error()));
      const song::Curve curve = curve_token(tokens).value_or(song::Curve::ease());
      options.volume_points.clear();
      // A factor of 1 clears the ramp; "vol-ramp 0.5" gives the points (0, 1) and (1, 0.5).
      if (*factor != 1.0f) {
        options.volume_points = {{0.0f, 1.0f, curve}, {1.0f, *factor, song::Curve::linear()}};
      }
    } else if (word == "arpeggio") {
      auto arpeggio = parse_arpeggio_clause(tokens, line);
      if (!arpeggio) return fail(std::move(arpeggio.error()));
      options.arpeggio = std::move(*arpeggio);
    } else if (word == "repeat") {
      const auto count_token = tokens.next();
      if (!count_token) return line_error(line, "repeat needs a count");
      // Anything read_count32 refuses gets this one message.
      const auto count = read_count32(*count_token);
      if (!count) return line_error(line, fmt::format("invalid repeat count '{}'", *count_token));
      options.repeat = *count;
    } else {
      return line_error(line, fmt::format("unexpected note token '{}'", word));
    }
  }
  return options;
}

// A single repeat count drives both the pitch and the volume curves of the note.
void fill_note(song::Note& note, std::string_view sound, float start, float pitch, float duration,
               NoteOptions&& options) {
  note.sound = std::string(sound);
  note.start = start;
  note.pitch = pitch;
  note.text = std::move(options.text);
  note.text_mark = options.text_mark;
  note.arpeggio = std::move(options.arpeggio);
  note.volume = options.volume;
  note.pitch_repeat = options.repeat;
  note.volume_repeat = options.repeat;
  note.volume_curve = std::move(options.volume_points);
  // The duration is stored only through last_segment, and set_pitch_curve is called after it, as
  // the last step.
  note.last_segment = song::PitchSegment{0.0f, duration, song::Curve::ease()};
  note.set_pitch_curve(options.pitch_points);
}

// Start, pitch and duration are read in that fixed order, each with the caller's message for when
// it is missing; the options follow.
Done read_note_fields(song::Note& note, std::string_view sound, TokenStream& tokens, const NoteFieldMessages& missing,
                      std::size_t line) {
  auto start = parse_required_float(tokens, missing.start, "start", line);
  if (!start) return fail(std::move(start.error()));
  auto pitch = parse_required_float(tokens, missing.pitch, "pitch", line);
  if (!pitch) return fail(std::move(pitch.error()));
  auto duration = parse_required_float(tokens, missing.duration, "duration", line);
  if (!duration) return fail(std::move(duration.error()));
  auto options = parse_note_options(tokens, line);
  if (!options) return fail(std::move(options.error()));
  fill_note(note, sound, *start, *pitch, *duration, std::move(*options));
  return {};
}

Parsed<song::Note> parse_note_fields(std::string_view sound, TokenStream& tokens, const NoteFieldMessages& missing,
                                     std::size_t line) {
  song::Note note;
  if (auto done = read_note_fields(note, sound, tokens, missing, line); !done) return fail(std::move(done.error()));
  return note;
}

// Any other first word, including none, makes a note line, so a note cannot use a sound named
// motif or subtrack.
TrackLineKind track_line_kind(std::string_view text) {
  const std::string_view head = TokenStream(text).next().value_or(std::string_view{});
  if (head == "motif") return TrackLineKind::Motif;
  if (head == "subtrack") return TrackLineKind::Subtrack;
  return TrackLineKind::Note;
}

Parsed<TrackItem> parse_track_line(std::string_view text, std::size_t line) {
  TokenStream tokens(text);
  // The head word is skipped because the motif and subtrack parsers begin at the name; the note
  // path reads the whole text again with its own stream.
  tokens.next();
  switch (track_line_kind(text)) {
    case TrackLineKind::Motif:
      return parse_motif_line(tokens, line);
    case TrackLineKind::Subtrack:
      return parse_subtrack_line(tokens, line);
    case TrackLineKind::Note:
      break;
  }
  song::Note note;
  if (auto done = read_layer_note(note, text, line); !done) return fail(std::move(done.error()));
  return TrackItem{std::move(note)};
}

Done read_layer_note(song::Note& note, std::string_view text, std::size_t line) {
  TokenStream tokens(text);
  const std::string_view head = tokens.next().value_or(std::string_view{});
  // The extension check ignores case, so a head such as kick.WAV is refused with the pointer to
  // sampler sounds instead of being read as a sound name.
  if (is_audio_filename(head)) {
    return line_error(line, fmt::format("audio clips were replaced by sampler sounds: define a '## <name>' block "
                                        "with '@sample \"{}\"' under '# Sounds' and place it as a note",
                                        head));
  }
  return read_note_fields(note, head, tokens, kLayerNoteFields, line);
}

bool is_audio_filename(std::string_view token) {
  // Only the text after the last dot counts: beat.v2.wav matches, while beat.wav.txt and a token
  // with no dot do not.
  const std::size_t dot = token.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = token.substr(dot + 1);
  return text::equals_ignoring_case(extension, "wav") || text::equals_ignoring_case(extension, "mp3") ||
         text::equals_ignoring_case(extension, "ogg") || text::equals_ignoring_case(extension, "flac");
}

bool is_note_curve(std::string_view text) {
  TokenStream tokens(text);
  const auto head = tokens.next();
  // Only the first word decides; apply_note_curve parses the rest.
  return head == "pitch" || head == "volume";
}

Done apply_note_curve(song::Note& note, std::string_view text, std::size_t line) {
  // A lone word with no points fails here. Any head other than pitch reaches the volume branch, so
  // is_note_curve is what limits the head to pitch or volume.
  const auto parts = text::split_once_whitespace(text);
  if (!parts) return line_error(line, "note curve needs points");
  auto points = parse_wave_points(parts->second, line);
  if (!points) return fail(std::move(points.error()));
  if (parts->first == "pitch") {
    // Pitch points pass through set_pitch_curve, while volume points are stored directly.
    note.set_pitch_curve(*points);
  } else {
    note.volume_curve = std::move(*points);
  }
  return {};
}

// Both placement kinds share one reader, so note and trim overrides behave the same for motifs and
// subtracts.
Done apply_placement_override(song::MotifInstance& placement, std::string_view text, std::size_t line) {
  return apply_override_line(placement.trim, placement.overrides, text, line);
}

Done apply_placement_override(song::SubtrackInstance& placement, std::string_view text, std::size_t line) {
  return apply_override_line(placement.trim, placement.overrides, text, line);
}

std::vector<std::string_view> split_directives(std::string_view text) {
  std::vector<std::string_view> directives;
  const auto add = [&](std::string_view piece) {
    piece = text::trim(piece);
    if (!piece.empty()) directives.push_back(piece);
  };
  std::size_t start = std::string_view::npos;
  // A piece starts after each '@' that is followed by a letter. For example, "@volume 0.5 @pan -1"
  // gives "volume 0.5" and "pan -1". An '@' before a digit or a space stays inside the current
  // piece, text before the first directive is dropped, and a final lone '@' is never examined.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '@' || !is_ascii_letter(text[i + 1])) continue;
    if (start != std::string_view::npos) add(text.substr(start, i - start));
    start = i + 1;
  }
  if (start != std::string_view::npos) add(text.substr(start));
  return directives;
}

// When no whitespace split is found, the whole directive is the name and its arguments are empty.
DirectiveParts split_directive(std::string_view directive) {
  const auto parts = text::split_once_whitespace(directive);
  if (!parts) return {directive, {}};
  return {parts->first, text::trim(parts->second)};
}

}  // namespace melodrome::track
