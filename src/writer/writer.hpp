#pragma once
/// Documents written back as text: a parsed track document (before its imports
/// are merged) becomes the canonical text that parses back to the same model,
/// float for float. Meta comes first, then the nine kinds in the order of
/// `TrackSections`, then unknown sections as written; blocks keep their order
/// (a later duplicate too), directives come in a fixed order, one blank line
/// separates blocks. The prelude is kept line for line.

#include <string>
#include <string_view>

#include "src/song/song.hpp"
#include "src/song/sound.hpp"
#include "src/song/tuning.hpp"
#include "src/track/entries/layer.hpp"
#include "src/track/entries/motif.hpp"
#include "src/track/entries/reverb_preset.hpp"
#include "src/track/entries/snapshot.hpp"
#include "src/track/entries/subtitle.hpp"
#include "src/track/entries/wave.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::writer {

/// The shortest text that the language reads back as the same float: "0.1",
/// "-0", "1e+30", "inf", "-inf", "nan", "-nan" (a NaN's payload is not kept).
std::string float_text(float value);

/// The whole document, ending with a line feed (unless its last line ends
/// with a carriage return, which a line feed would drop).
std::string write_document(const track::TrackDocument& document);

/// One block: its "## <name>" header line and its body lines, each ending
/// with a line feed. A block parses back to the same value.
std::string write_block(std::string_view name, const song::Song& song);
std::string write_block(std::string_view name, const track::Layer& layer);
std::string write_block(std::string_view name, const song::Sound& sound);
std::string write_block(std::string_view name, const song::Tuning& tuning);
std::string write_block(std::string_view name, const track::Wave& wave);
std::string write_block(std::string_view name, const track::SubtitleTrack& subtitles);
std::string write_block(std::string_view name, const track::Motif& motif);
std::string write_block(std::string_view name, const track::Snapshot& snapshot);
std::string write_block(std::string_view name, const track::ReverbPreset& preset);

}  // namespace melodrome::writer
