#pragma once
/// A song's layers made ready to play: found through the bank, the song's
/// length and rendering tempo worked out, and each playing layer planned
/// into a stream with its effects. The export's song stream and a live
/// session plan their layers this one way.

#include <cstdint>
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
#include "src/song/profile.hpp"
#include "src/song/song.hpp"
#include "src/song/tempo.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/layer_mix.hpp"
#include "src/render/render_error.hpp"
#include "src/render/worker_pool.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::render {

/// Song parameters by name.
using Parameters = std::map<std::string, float, std::less<>>;

/// A song ready to render: its layers in song order, its length, the tempo
/// and the parameters with their default values.
struct ResolvedSong {
  const song::Song* song = nullptr;
  std::vector<const track::Layer*> layers;
  float length = 0.0f;  ///< beats: see `song_length`
  song::Tempo tempo;
  Parameters parameters;
  bool has_solo = false;  ///< whether one of the layers is soloed

  /// Whether `layer` of the song plays: every layer, or when honouring mute
  /// and solo, one not muted and, if the song has a soloed layer, soloed.
  bool plays(const track::Layer& layer, bool honour_mute_solo) const;
};

/// The volume a layer of `song` mixes at while the parameters hold `values`
/// (a name not held reads 0): its binding's value, else its own volume, then
/// times the song's volume binding's value when the song has one.
float bound_volume(const track::Layer& layer, const song::Song& song, const Parameters& values);

/// Finds the song and its layers through the bank, and works out its length
/// and rendering tempo.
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

/// Where a planned stream starts when not at its first frame: at `frame`,
/// its effects starting clean there, and the notes sounding there either
/// played from their middle or, for new content taking over from old whose
/// notes ring on, left out.
struct StreamStart {
  std::uint64_t frame = 0;
  bool notes_midway = true;
};

/// What a song's layers are planned with: where sounds and samples are
/// found, the tempo, the parameters the effects start from, whether mute
/// and solo count, and where the streams start (their first frame when
/// empty).
struct LayerPlan {
  const DocumentBank& bank;
  const std::optional<std::filesystem::path>& base_directory;
  song::Tempo tempo;
  const Parameters& parameters;
  bool honour_mute_solo = true;
  std::optional<StreamStart> start;
  song::Profile profile = song::Profile::Exact;
};

/// The song's layers in song order, planned side by side on the pool: each
/// with its layer's volume and, if it plays, its stream with its effects.
/// The first failing layer in song order is the error.
std::expected<std::vector<MixedLayer>, RenderError> plan_layers(const ResolvedSong& song, const LayerPlan& plan,
                                                                WorkerPool& pool);

}  // namespace melodrome::render
