/*
 * Opens one song as a block stream and mixes it. `open` builds a document bank over the program,
 * resolves the song's layers and tempo, plans every layer's stream on the pool, and stores them in
 * a `State`. `render_mix` has the mixer render one block over those layers, then advances the
 * position. While any stream's end is still only a bound, it also refreshes the end and pulls the
 * position back to it. `State` sits behind a single pointer, so moving a `SongStream` moves only
 * that pointer and leaves the layers in place.
 */
#include "src/render/song_stream.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "src/text/result.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/song_layers.hpp"

namespace melodrome::render {

struct SongStream::State {
  State(WorkerPool& pool, song::Profile profile) : mixer(pool, profile) {}

  std::unique_ptr<const DocumentBank> bank;  ///< where the layers' streams look names up
  std::vector<MixedLayer> layers;            ///< in song order
  // Points into `layers`, and is filled only once that vector is final, so no reallocation can
  // leave these pointers dangling.
  std::vector<MixedLayer*> mixed;            ///< the same, as the mixer takes them
  BlockMixer mixer;
  std::uint64_t frames = 0;
  bool ends_known = true;
  std::uint64_t position = 0;

  /// The longest layer's end, or the furthest it can be while a tail rings.
  void update_frames();
};

SongStream::SongStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
SongStream::SongStream(SongStream&&) noexcept = default;
SongStream& SongStream::operator=(SongStream&&) noexcept = default;
SongStream::~SongStream() = default;

std::expected<SongStream, RenderError> SongStream::open(const track::SongProgram& program, std::string_view song_name,
                                                        const std::optional<std::filesystem::path>& base_directory,
                                                        bool honour_mute_solo, WorkerPool& pool, song::Profile profile,
                                                        const Parameters* held) {
  const track::TrackSections& sections = program.document.sections;
  auto state = std::make_unique<State>(pool, profile);
  // Layers only read the document, which the program owns for the run.
  state->bank = std::make_unique<const DocumentBank>(program);
  auto song = resolve_song_layers(sections, *state->bank, song_name);
  if (!song) return text::fail(std::move(song.error()));
  // A store's values: what it holds, then the song's defaults for the rest,
  // as entering a song fills a session's store. An unset name reads 0.
  Parameters values;
  const auto read = [&values](const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? 0.0f : found->second;
  };
  // Builds the store: held values win, and defaults fill only the names missing, through
  // `try_emplace`. For example, held {speed: 2} with defaults {speed: 1, mood: 0.5} gives {speed:
  // 2, mood: 0.5}.
  if (held) {
    values = *held;
    for (const auto& [name, value] : song->parameters) values.try_emplace(name, value);
    // The tempo is re-derived from the binding only with a held store; otherwise the resolved
    // tempo stands.
    if (const auto& binding = song->song->tempo_binding) {
      const float bpm = binding->bpm(read(binding->param));
      song->tempo = song::rendering_tempo(song::SongTempo{bpm, song->song->tempo.ratio}, song->length);
    }
  }
  // Without a held store, the plan reads the song's own defaults.
  auto layers = plan_layers(*song,
                            LayerPlan{*state->bank, base_directory, song->tempo, held ? values : song->parameters,
                                      honour_mute_solo, std::nullopt, profile},
                            pool);
  if (!layers) return text::fail(std::move(layers.error()));
  state->layers = std::move(*layers);
  // `layers` is not resized after this loop, which keeps the pointers pushed into `mixed` valid.
  for (MixedLayer& layer : state->layers) {
    // A volume is rebound only with a held store and some volume binding; otherwise the planned
    // volume stays.
    if (held && (layer.layer->volume_binding || song->song->volume_binding)) {
      layer.volume = bound_volume(*layer.layer, *song->song, values);
    }
    state->mixed.push_back(&layer);
  }
  state->update_frames();
  return SongStream(std::move(state));
}

// Streams that are absent (muted or outside the solo) add nothing. A song with no playing stream
// has 0 frames and a known end.
void SongStream::State::update_frames() {
  frames = 0;
  ends_known = true;
  for (const MixedLayer& layer : layers) {
    if (!layer.stream) continue;
    frames = std::max(frames, layer.stream->frames());
    ends_known = ends_known && layer.stream->ends_known();
  }
}

std::uint64_t SongStream::frames() const { return state_->frames; }
bool SongStream::ends_known() const { return state_->ends_known; }
std::uint64_t SongStream::position() const { return state_->position; }
std::size_t SongStream::layer_count() const { return state_->layers.size(); }
LayerStream* SongStream::layer(std::size_t index) {
  auto& stream = state_->layers[index].stream;
  return stream ? &*stream : nullptr;
}
float SongStream::layer_volume(std::size_t index) const { return state_->layers[index].volume; }

std::expected<void, RenderError> SongStream::render_mix(std::span<float> out) {
  State& s = *state_;
  if (auto mixed = s.mixer.mix(s.mixed, out); !mixed) return text::fail(std::move(mixed.error()));
  // The block is interleaved stereo, so 1024 floats advance the position by 512 frames.
  s.position += out.size() / 2;
  if (!s.ends_known) {
    s.update_frames();
    // The end can move earlier when a tail is found quiet, so the position is clamped to stay at
    // or before it.
    s.position = std::min(s.position, s.frames);
  }
  return {};
}

}  // namespace melodrome::render
