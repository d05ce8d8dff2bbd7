/*
 * Resolves a song's layer names to layers, works out the song's length in beats and from it the
 * rendering tempo, readies layer effects, and plays a SongStream opened on a local WorkerPool into
 * whole buffers. The stereo path allocates one silent buffer for the whole song and fills it block
 * by block through render_mix. The stems path renders each layer into its own buffer in parallel
 * on the pool, scales it by the layer volume and returns the first failure in layer order. The
 * content-end functions share a stack of layer names so a layer placing itself is not descended
 * forever.
 */
#include "src/track/player/song_render.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <system_error>

#include "sections/result.hpp"
#include "src/track/player/audio_buffer.hpp"
#include "src/track/player/document_bank.hpp"
#include "src/track/player/effects/effects.hpp"
#include "src/track/player/layer_render.hpp"
#include "src/track/player/song_stream.hpp"
#include "src/track/player/worker_pool.hpp"

namespace melodrome::player {

namespace {

using sections::fail;
using sections::Overloaded;

/// The larger of the two, where a NaN `candidate` never replaces `current`.
float max_ignoring_nan(float current, float candidate) { return candidate > current ? candidate : current; }

// Starts at 0, so an empty span gives beat 0 and notes ending before beat 0 never make the result
// negative.
float notes_end(std::span<const song::Note> notes) {
  float end = 0.0f;
  for (const song::Note& note : notes) end = max_ignoring_nan(end, note.start + note.duration());
  return end;
}

}  // namespace

// A placed motif counts only its own notes, and an unknown motif or layer adds nothing beyond its
// start; a subtrack at beat 8 whose content ends at 4 gives 12.
float layer_content_end_recursive(const track::TrackSections& sections, const track::Layer& layer,
                                  std::vector<std::string>& name_stack) {
  float end = notes_end(layer.notes);
  for (const song::MotifInstance& placement : layer.motifs) {
    const track::Motif* motif = sections.motifs.find(placement.motif);
    const float content = motif ? notes_end(motif->notes) : 0.0f;
    end = max_ignoring_nan(end, placement.start + content);
  }
  for (const song::SubtrackInstance& placement : layer.subtracks) {
    // A layer already on the stack is skipped, which ends chains such as A placing B placing A.
    if (std::find(name_stack.begin(), name_stack.end(), placement.layer) != name_stack.end()) continue;
    const track::Layer* placed = sections.layers.find(placement.layer);
    if (!placed) continue;
    // Pushed before and popped after the descent, so the stack is always the current path and two
    // sibling placements of one layer are both counted.
    name_stack.push_back(placement.layer);
    const float content = layer_content_end_recursive(sections, *placed, name_stack);
    name_stack.pop_back();
    end = max_ignoring_nan(end, placement.start + content);
  }
  return end;
}

float song_length(const track::TrackSections& sections, const song::Song& song,
                  std::span<const track::Layer* const> layers) {
  // An explicit length wins even when it is shorter than the content.
  if (song.length) return *song.length;
  float length = 0.0f;
  // Every push in the recursion is popped, so one stack serves all layers and is empty between
  // them.
  std::vector<std::string> name_stack;
  for (const track::Layer* layer : layers) {
    length = max_ignoring_nan(length, layer_content_end_recursive(sections, *layer, name_stack));
  }
  return length;
}

// Fails on an unknown song or at the first unknown layer name; the tempo is worked out last
// because the song's length depends on the resolved layers.
std::expected<ResolvedSong, PlayerError> resolve_song_layers(const track::TrackSections& sections,
                                                             std::string_view song_name) {
  const song::Song* song = sections.songs.find(song_name);
  if (!song) return fail(PlayerError{UnknownSong{std::string(song_name)}});
  ResolvedSong resolved;
  resolved.layers.reserve(song->layers.size());
  for (const std::string& name : song->layers) {
    const track::Layer* layer = sections.layers.find(name);
    if (!layer) return fail(PlayerError{UnknownLayer{name}});
    resolved.layers.push_back(layer);
  }
  resolved.tempo = song::rendering_tempo(song->tempo, song_length(sections, *song, resolved.layers));
  resolved.parameters = Parameters(song->params.begin(), song->params.end());
  return resolved;
}

// One output per input in the same order; an unknown preset fails the whole list, and effects of
// other kinds pass through unchanged.
std::expected<std::vector<song::Effect>, PlayerError> apply_layer_effects(std::span<const song::Effect> effects,
                                                                          const DocumentBank& bank,
                                                                          const song::Tempo& tempo) {
  std::vector<song::Effect> ready;
  ready.reserve(effects.size());
  for (const song::Effect& effect : effects) {
    if (const auto* sync = std::get_if<song::DelaySync>(&effect)) {
      ready.push_back(song::Echo{tempo.seconds_at(sync->beats), sync->feedback, sync->mix});
    } else if (const auto* named = std::get_if<song::NamedReverb>(&effect)) {
      const track::ReverbPreset* preset = bank.reverb_preset(named->preset);
      if (!preset) return fail(PlayerError{UnknownReverb{named->preset}});
      ready.push_back(song::Reverb{preset->room_size, preset->decay, preset->mix, preset->predelay});
    } else {
      ready.push_back(effect);
    }
  }
  return ready;
}

// For x = 1.0 the excess 0.2 over the knee gives 0.8 + 0.2 · tanh(1) ≈ 0.952; infinity reaches
// tanh 1 and so about 1.
float soft_clip(float x) {
  constexpr float kKnee = 0.8f;
  constexpr float kRoom = 0.19999999f;  // 1 - 0.8 in single precision
  const float magnitude = std::fabs(x);
  if (magnitude <= kKnee) return x;
  // Checked after the knee test because NaN fails every comparison and would otherwise reach tanh.
  if (std::isnan(x)) return x;
  const float shaped = kKnee + kRoom * std::tanh((magnitude - kKnee) / kRoom);
  return x < 0.0f ? -shaped : shaped;
}

std::expected<StereoBuffer, PlayerError> render_song_stereo_with(const track::SongProgram& program,
                                                                 std::string_view song_name,
                                                                 const std::optional<std::filesystem::path>& base,
                                                                 bool honour_mute_solo) {
  WorkerPool pool;
  auto stream = SongStream::open(program, song_name, base, honour_mute_solo, pool);
  if (!stream) return fail(std::move(stream.error()));
  StereoBuffer mix;
  // Only the whole-song allocation is guarded here, and its failure is reported as a mix error
  // rather than thrown.
  try {
    mix = silent_buffer(2 * stream->frames());
  } catch (const std::bad_alloc&) {
    return fail(PlayerError{MixOutOfMemory{}});
  }
  // The last block is shorter: 1000 frames in blocks of 256 render as 256, 256, 256 and 232; the
  // first failing block ends the render.
  const std::uint64_t block = block_frames_for(stream->layer_count());
  for (std::uint64_t at = 0; at < stream->frames(); at += block) {
    const std::uint64_t count = std::min(block, stream->frames() - at);
    if (auto done = stream->render_mix(std::span(mix).subspan(2 * at, 2 * count)); !done) {
      return fail(std::move(done.error()));
    }
  }
  return mix;
}

std::expected<std::vector<StereoBuffer>, PlayerError> render_song_stems_with(
    const track::SongProgram& program, std::string_view song_name, const std::optional<std::filesystem::path>& base,
    bool honour_mute_solo) {
  WorkerPool pool;
  auto stream = SongStream::open(program, song_name, base, honour_mute_solo, pool);
  if (!stream) return fail(std::move(stream.error()));
  const std::uint64_t longest = stream->frames();
  std::vector<StereoBuffer> stems(stream->layer_count());
  // One slot per layer, because the lambda runs on the pool; scanning them in order afterwards
  // makes the reported error the lowest-indexed one, not the first to happen.
  std::vector<std::optional<PlayerError>> errors(stems.size());
  pool.run(stems.size(), [&](std::size_t i) {
    LayerStream* layer = stream->layer(i);
    if (!layer || layer->frames() == 0) return;  // a silent layer gets no stem
    try {
      // Each layer times its volume, then silence (not times anything) to the longest.
      stems[i] = silent_buffer(2 * longest);
      // Only the layer's own frames are rendered and scaled, leaving the rest of the stem at the
      // silence it was allocated with.
      const std::span values = std::span(stems[i]).first(2 * layer->frames());
      layer->render(values);
      const float volume = stream->layer_volume(i);
      for (float& sample : values) sample *= volume;
    } catch (const std::bad_alloc&) {
      errors[i] = PlayerError{OutOfMemory{layer->name()}};
    }
  });
  for (auto& error : errors) {
    if (error) return fail(std::move(*error));
  }
  return stems;
}

}  // namespace melodrome::player
