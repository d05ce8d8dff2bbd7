#pragma once
/// Layer expansion: a layer's own notes, the notes of the motifs it places
/// and, recursively, of the layers it places as subtracks, as one flat list of
/// notes moved, transposed and changed by their placements, each with the
/// tuning and root it plays in.

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/song/note.hpp"
#include "src/song/tuning.hpp"
#include "src/track/entries/layer.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/render_error.hpp"

namespace melodrome::render {

/// The tuning a note plays in, and the frequency in Hz of its pitch 0. The
/// tuning belongs to the bank (or is the default tuning) and outlives the
/// expansion.
struct Voicing {
  const song::Tuning* tuning = &song::default_tuning();
  float root = 440.0f;

  friend bool operator==(const Voicing&, const Voicing&) = default;
};

/// How a motif or subtrack placement changes the notes it copies: an optional
/// trim and its note overrides, the first of an index counting. Views the
/// placement, which outlives the expansion.
struct Placement {
  std::optional<song::PlacementTrim> trim;
  std::span<const song::NoteOverride> overrides;
};

/// One note of the flat list, ready to render.
struct PlacedNote {
  song::Note note;
  Voicing voicing;
};

/// In expansion order, not sorted by time.
using FlatNotes = std::vector<PlacedNote>;

/// The layer names of the subtrack placements being expanded, outermost
/// first. Views the placements' names.
using NameStack = std::vector<std::string_view>;

/// The voicing a layer plays in at the top of a render: its tuning when the
/// bank has one of that name, else the default tuning (an unknown name is no
/// error); its own root.
Voicing layer_voicing(const track::Layer& layer, const SoundBank& bank);

/// Appends `notes` to `out` in list order. With a placement, notes outside its
/// trim are dropped, then the first override of the note's index is applied
/// (one with skip drops the note; an index beyond the list does nothing).
/// Then `sound_override`, when given, replaces the note's sound, and the note
/// is raised by `transpose` steps and moved by `offset` beats, so override
/// values count within the placed content.
void push_placed_notes(std::span<const song::Note> notes, float offset, float transpose,
                       std::optional<std::string_view> sound_override, Voicing voicing,
                       const std::optional<Placement>& placement, FlatNotes& out);

/// Appends the expansion of `layer` to `out`: its own notes (through
/// `push_placed_notes` with everything given), then each motif placement,
/// then each subtrack placement in depth, all in written order.
///
/// A motif placement plays with its own sound, in its tuning at this layer's
/// root when it names a tuning the bank has, else in `voicing`. A subtrack
/// placement passes on its own sound, else `sound_override`; it plays in its
/// tuning at the placed layer's root when it names a tuning the bank has, else
/// in `voicing` (the placed layer's own tuning is never used); its trim and
/// overrides touch only the placed layer's own notes.
///
/// Fails with `UnknownMotif` or `UnknownLayer` for a name the bank lacks, and
/// with `CyclicSubtrack` for a placed layer name that is on `names` already:
/// expanding layer A that places itself fails one level down, naming A. The
/// first failure ends it; `out` then holds part of the expansion and is to be
/// dropped, and `names` is as it was given. Nesting depth is not limited by
/// the call stack.
std::expected<void, RenderError> flatten_into(const track::Layer& layer, float offset, float transpose,
                                              std::optional<std::string_view> sound_override, Voicing voicing,
                                              const std::optional<Placement>& placement, const SoundBank& bank,
                                              NameStack& names, FlatNotes& out);

}  // namespace melodrome::render
