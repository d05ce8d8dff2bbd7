#pragma once
/// A `## <name>` block under `# Layers`: notes, motif and subtrack placements,
/// effects and the layer's mix settings.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/text/parse_error.hpp"
#include "src/song/effect.hpp"
#include "src/song/note.hpp"
#include "src/song/renames.hpp"
#include "src/song/song.hpp"

namespace melodrome::track {

/// Ties the layer's volume to a song parameter; exports mix with the plain
/// volume and do not apply it.
using VolumeBinding = song::VolumeBinding;

/// Exports limit the layer's signal to `length` beats; `skip` is kept for
/// interactive playback.
struct LayerLoop {
  float length = 0.0f;
  float skip = 0.0f;
  /// `wrap`: in the studio profile the layer plays as the second time round
  /// of its loop, its effects ringing in from the first.
  bool wrap = false;

  friend bool operator==(const LayerLoop&, const LayerLoop&) = default;
};

/// Structure errors of a layer block.
enum class LayerBodyError {
  CurveWithoutNote,          ///< "indented pitch/volume curve without a preceding note"
  OverrideWithoutPlacement,  ///< "indented override without a preceding motif or subtrack instance"
};

std::string_view message(LayerBodyError error);

struct Layer {
  std::string name;               ///< set by the section list to the block's name
  std::vector<song::Note> notes;  ///< by start, stably, in the total order of floats
  std::vector<song::MotifInstance> motifs;
  std::vector<song::SubtrackInstance> subtracks;
  std::vector<song::Effect> effects;
  float volume = 1.0f;
  std::optional<VolumeBinding> volume_binding;
  float pan = 0.0f;  ///< -1 left .. +1 right; the renderer clamps it
  std::optional<std::string> tuning;
  float root = 440.0f;  ///< Hz at pitch 0
  std::optional<LayerLoop> loop;
  bool mute = false;
  bool solo = false;

  /// The block's body lines, numbered from 1. A failing line is reported as
  /// `SectionAt` with its block line and the failure's text.
  static std::expected<Layer, text::ParseError> parse(std::span<const std::string_view> lines);

  /// Renames the layer's own name and every name it refers to: its tuning,
  /// note sounds, motif placements' motif, sound and tuning, subtrack
  /// placements' layer, sound and tuning, and reverb presets.
  void rename_references(const song::Renames& renames);

  friend bool operator==(const Layer&, const Layer&) = default;
};

}  // namespace melodrome::track
