/*
 * Parses a motif block. Each non-indented, non-blank line becomes one note through
 * `parse_motif_note`. Each indented line must be a pitch or volume curve and refines the most
 * recent note. Failures are reported as `section_at` with the block line, counted from 1. Notes
 * stay in written order and are not sorted.
 */
#include "src/track/entries/motif.hpp"

#include <utility>

#include "src/text/result.hpp"
#include "src/text/text.hpp"
#include "src/track/layer_lines.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

std::string_view message(MotifBodyError error) {
  switch (error) {
    case MotifBodyError::NonCurveIndent:
      return "indented motif line must be a 'pitch'/'volume' curve";
    case MotifBodyError::CurveWithoutNote:
      return "indented curve without a preceding motif note";
  }
  return {};
}

Parsed<song::Note> parse_motif_note(std::string_view text, std::size_t line) {
  text::TokenStream tokens(text);
  // The whole trimmed line is read as note fields from the first token, using the field set of
  // motif notes.
  return parse_note_fields({}, tokens, kMotifNoteFields, line);
}

std::expected<Motif, text::ParseError> Motif::parse(std::span<const std::string_view> lines) {
  Motif motif;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Blank lines still count, so the reported number is the line's position in the block.
    const std::size_t line = i + 1;
    // Indentation is tested on the raw line because `trim` would remove it.
    const bool indented = is_indented(lines[i]);
    const std::string_view text = text::trim(lines[i]);
    if (text.empty()) continue;

    if (indented) {
      if (!is_note_curve(text)) {
        return text::fail(section_at(line, std::string(message(MotifBodyError::NonCurveIndent))));
      }
      // A curve before any note has nothing to attach to.
      if (motif.notes.empty()) {
        return text::fail(section_at(line, std::string(message(MotifBodyError::CurveWithoutNote))));
      }
      // Several curve lines may follow one note; each one applies to that same last note.
      if (auto done = apply_note_curve(motif.notes.back(), text, line); !done) {
        return text::fail(section_at(line, message(done.error())));
      }
      continue;
    }

    auto note = parse_motif_note(text, line);
    if (!note) return text::fail(section_at(line, message(note.error())));
    motif.notes.push_back(std::move(*note));
  }
  return motif;
}

}  // namespace melodrome::track
