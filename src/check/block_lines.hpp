#pragma once
/// What a block's lines hold, found by reading them again as the entry
/// parsers do, so the checker can point at the line of each item of a
/// parsed entry. Each reader takes the document and its block's header line.

#include <cstddef>
#include <string_view>
#include <vector>

#include "src/check/sources.hpp"

namespace melodrome::check {

/// The document lines of the items of one layer block, in written order.
struct LayerLines {
  /// The line of each note of the parsed layer, whose notes are sorted by
  /// start.
  std::vector<std::size_t> sorted_notes;
  std::vector<std::size_t> motifs;
  std::vector<std::size_t> subtracks;
  std::vector<std::size_t> effects;
  std::size_t tuning = 0;  ///< the last "@tuning", which is the one in force
  std::size_t volume = 0;  ///< the last "@volume"
};

struct SongLines {
  std::vector<std::size_t> layers;
  std::vector<std::size_t> jumps;
  std::vector<std::size_t> jump_ats;
  std::vector<std::size_t> stingers;
  std::size_t tempo = 0;
  std::size_t volume = 0;  ///< the last "@volume"
};

struct SoundLines {
  std::vector<std::size_t> harmonics;
  std::vector<std::size_t> samples;
  std::size_t vibrato = 0;
  std::size_t tremolo = 0;
  std::size_t voice = 0;
};

LayerLines read_layer_lines(const Source& doc, std::size_t header_line);
SongLines read_song_lines(const Source& doc, std::size_t header_line);
SoundLines read_sound_lines(const Source& doc, std::size_t header_line);
/// The lines of a motif's notes, in written order (the order the motif keeps).
std::vector<std::size_t> read_motif_note_lines(const Source& doc, std::size_t header_line);

}  // namespace melodrome::check
