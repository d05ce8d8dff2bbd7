#pragma once
/// Renders one song of a song program: finds its layers, works out its length
/// and rendering tempo, and plays its song stream through to the end, mixed
/// (soft-clipped) or as stems, into whole buffers.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/song/effect.hpp"
#include "src/song/tempo.hpp"
#include "src/track/player/player_error.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::player {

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

std::expected<ResolvedSong, PlayerError> resolve_song_layers(const track::TrackSections& sections,
                                                             std::string_view song_name);

/// The song's explicit length, else the furthest content end of its layers
/// (NaN ends never count).
float song_length(const track::TrackSections& sections, const song::Song& song,
                  std::span<const track::Layer* const> layers);

/// The beat where a layer's own notes, placed motifs and placed layers end.
float layer_content_end_recursive(const track::TrackSections& sections, const track::Layer& layer,
                                  std::vector<std::string>& name_stack);

/// The layer's effects ready for processing: a beat-timed echo becomes an
/// echo in seconds under the tempo, a named reverb the preset's reverb.
std::expected<std::vector<song::Effect>, PlayerError> apply_layer_effects(std::span<const song::Effect> effects,
                                                                          const DocumentBank& bank,
                                                                          const song::Tempo& tempo);

/// x unchanged within +-0.8; beyond, a tanh knee bounded by +-1.
float soft_clip(float x);

/// The soft-clipped mix of the song's playing layers, each times its volume.
std::expected<StereoBuffer, PlayerError> render_song_stereo_with(const track::SongProgram& program,
                                                                 std::string_view song_name,
                                                                 const std::optional<std::filesystem::path>& base,
                                                                 bool honour_mute_solo);

/// One buffer per layer of the song in song order, each times its volume, not
/// clipped; non-empty buffers padded with silence to the longest.
std::expected<std::vector<StereoBuffer>, PlayerError> render_song_stems_with(
    const track::SongProgram& program, std::string_view song_name, const std::optional<std::filesystem::path>& base,
    bool honour_mute_solo);

}  // namespace melodrome::player
