#pragma once
/// Renders one song of a song program: finds its layers, works out its length
/// and rendering tempo, and plays its song stream through to the end, mixed
/// (soft-clipped) or as stems, into whole buffers.

#include <exception>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/song/effect.hpp"
#include "src/song/tempo.hpp"
#include "src/render/render_error.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::render {

class DocumentBank;

/// Interleaved stereo 32-bit floats at 44100 frames per second.
using StereoBuffer = std::vector<float>;
using Parameters = std::map<std::string, float, std::less<>>;

/// A song ready to render: its layers in song order, the tempo and the
/// parameters with their default values.
struct ResolvedSong {
  std::vector<const track::Layer*> layers;
  song::Tempo tempo;
  Parameters parameters;
};

/// Finds the song and its layers through the bank, and works out its
/// rendering tempo.
std::expected<ResolvedSong, RenderError> resolve_song_layers(const track::TrackSections& sections,
                                                             const DocumentBank& bank, std::string_view song_name);

/// The beat where layers' contents end: their own notes, placed motifs and
/// placed layers, each placed layer entered at most once per chain of
/// placements (a placement of a layer already being entered, or of no layer,
/// adds nothing). Walks with a stack of its own, however deep layers nest,
/// and remembers the end of every layer that is not part of a cycle of
/// placements, so a layer placed many times is walked once.
class ContentEnds {
 public:
  explicit ContentEnds(const DocumentBank& bank) : bank_(bank) {}

  /// The content end of a layer of the song (entered under no name).
  float of(const track::Layer& layer);

 private:
  float own_end(const track::Layer& layer);

  const DocumentBank& bank_;
  std::unordered_map<const track::Layer*, float> layers_;
  std::unordered_map<const track::Motif*, float> motifs_;
};

/// The song's explicit length, else the furthest content end of its layers
/// (NaN ends never count).
float song_length(const DocumentBank& bank, const song::Song& song, std::span<const track::Layer* const> layers);

/// The layer's effects ready for processing: a beat-timed echo becomes an
/// echo in seconds under the tempo, a named reverb the preset's reverb.
std::expected<std::vector<song::Effect>, RenderError> apply_layer_effects(std::span<const song::Effect> effects,
                                                                          const DocumentBank& bank,
                                                                          const song::Tempo& tempo);

/// The error of a layer whose render ended with an exception: running out
/// of memory as such, anything else with what it says of itself.
RenderError layer_failure(const std::exception_ptr& thrown, const std::string& layer);

/// x unchanged within +-0.8; beyond, a tanh knee bounded by +-1.
float soft_clip(float x);

/// Each value soft-clipped in place.
void soft_clip_all(std::span<float> values);

/// The soft-clipped mix of the song's playing layers, each times its volume.
std::expected<StereoBuffer, RenderError> render_song_stereo_with(const track::SongProgram& program,
                                                                 std::string_view song_name,
                                                                 const std::optional<std::filesystem::path>& base,
                                                                 bool honour_mute_solo);

/// One buffer per layer of the song in song order, each times its volume, not
/// clipped; non-empty buffers padded with silence to the longest.
std::expected<std::vector<StereoBuffer>, RenderError> render_song_stems_with(
    const track::SongProgram& program, std::string_view song_name, const std::optional<std::filesystem::path>& base,
    bool honour_mute_solo);

}  // namespace melodrome::render
