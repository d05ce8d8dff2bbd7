#pragma once
/// A `## <name>` block under `# Motifs`: a phrase of notes without a sound,
/// placed by layers' `motif` lines.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/text/parse_error.hpp"
#include "src/song/note.hpp"
#include "src/song/renames.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// Structure errors of a motif block.
enum class MotifBodyError {
  NonCurveIndent,    ///< "indented motif line must be a 'pitch'/'volume' curve"
  CurveWithoutNote,  ///< "indented curve without a preceding motif note"
};

std::string_view message(MotifBodyError error);

struct Motif {
  std::vector<song::Note> notes;  ///< in written order; every sound empty

  /// The block's body lines, numbered from 1. A failing line is reported as
  /// `SectionAt` with its block line and the failure's text.
  static std::expected<Motif, text::ParseError> parse(std::span<const std::string_view> lines);

  /// A motif's notes name nothing; the names that refer to a motif belong to
  /// layers and songs.
  void rename_references(const song::Renames&) {}

  friend bool operator==(const Motif&, const Motif&) = default;
};

/// `<start> <pitch> <duration> {option}`, the note options as on a layer's
/// note line.
Parsed<song::Note> parse_motif_note(std::string_view text, std::size_t line);

}  // namespace melodrome::track
