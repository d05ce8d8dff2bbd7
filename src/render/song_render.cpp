#include "src/render/song_render.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <system_error>

#include "src/text/result.hpp"
#include "src/song/float_math.hpp"
#include "src/render/audio_buffer.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/effects/effects.hpp"
#include "src/render/layer_render.hpp"
#include "src/render/song_stream.hpp"
#include "src/render/worker_pool.hpp"
#include "src/synth/hot_path.hpp"

namespace melodrome::render {

namespace {

using text::fail;
using text::Overloaded;

/// The larger of the two, where a NaN `candidate` never replaces `current`.
float max_ignoring_nan(float current, float candidate) { return candidate > current ? candidate : current; }

float notes_end(std::span<const song::Note> notes) {
  float end = 0.0f;
  for (const song::Note& note : notes) end = max_ignoring_nan(end, note.start + note.duration());
  return end;
}

}  // namespace

float ContentEnds::own_end(const track::Layer& layer) {
  float end = notes_end(layer.notes);
  for (const song::MotifInstance& placement : layer.motifs) {
    const track::Motif* motif = bank_.motif(placement.motif);
    float content = 0.0f;
    if (motif) {
      const auto [known, added] = motifs_.try_emplace(motif, 0.0f);
      if (added) known->second = notes_end(motif->notes);
      content = known->second;
    }
    end = max_ignoring_nan(end, placement.start + content);
  }
  return end;
}

float ContentEnds::of(const track::Layer& layer) {
  if (const auto known = layers_.find(&layer); known != layers_.end()) return known->second;

  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // One layer being walked. `low` is the lowest place on the stack of entered
  // layers that a placement in its walk found taken: a layer whose walk only
  // ever met layers it entered itself is in no cycle, so its end is the same
  // whatever layers enclose it, and is remembered.
  struct Frame {
    const track::Layer* layer;
    std::size_t place;  // on the stack of entered layers; kNone for the song's layer
    float start;        // of its placement in the enclosing layer
    float end;
    std::size_t next_subtrack = 0;
    std::size_t low = kNone;
  };
  std::vector<Frame> frames;
  // The layers entered by a placement and not yet left, by the place of their
  // frame. A name finds one layer and a layer has one name, so the layer
  // stands for the name that placed it.
  std::unordered_map<const track::Layer*, std::size_t> entered;
  frames.push_back(Frame{&layer, kNone, 0.0f, own_end(layer)});

  while (true) {
    Frame& top = frames.back();
    if (top.next_subtrack == top.layer->subtracks.size()) {
      const Frame done = top;
      frames.pop_back();
      if (frames.empty()) return done.end;
      entered.erase(done.layer);
      if (done.low == kNone || done.low > done.place) layers_.emplace(done.layer, done.end);
      Frame& parent = frames.back();
      parent.end = max_ignoring_nan(parent.end, done.start + done.end);
      parent.low = std::min(parent.low, done.low);
      continue;
    }
    const song::SubtrackInstance& placement = top.layer->subtracks[top.next_subtrack++];
    const track::Layer* placed = bank_.layer(placement.layer);
    if (!placed) continue;
    if (const auto taken = entered.find(placed); taken != entered.end()) {
      top.low = std::min(top.low, taken->second);
      continue;
    }
    if (const auto known = layers_.find(placed); known != layers_.end()) {
      top.end = max_ignoring_nan(top.end, placement.start + known->second);
      continue;
    }
    entered.emplace(placed, frames.size());
    frames.push_back(Frame{placed, frames.size(), placement.start, own_end(*placed)});  // `top` ends here
  }
}

float song_length(const DocumentBank& bank, const song::Song& song, std::span<const track::Layer* const> layers) {
  if (song.length) return *song.length;
  float length = 0.0f;
  ContentEnds ends(bank);
  for (const track::Layer* layer : layers) length = max_ignoring_nan(length, ends.of(*layer));
  return length;
}

std::expected<ResolvedSong, RenderError> resolve_song_layers(const track::TrackSections& sections,
                                                             const DocumentBank& bank, std::string_view song_name) {
  const song::Song* song = sections.songs.find(song_name);
  if (!song) return fail(RenderError{UnknownSong{std::string(song_name)}});
  ResolvedSong resolved;
  resolved.layers.reserve(song->layers.size());
  for (const std::string& name : song->layers) {
    const track::Layer* layer = bank.layer(name);
    if (!layer) return fail(RenderError{UnknownLayer{name}});
    resolved.layers.push_back(layer);
  }
  resolved.tempo = song::rendering_tempo(song->tempo, song_length(bank, *song, resolved.layers));
  resolved.parameters = Parameters(song->params.begin(), song->params.end());
  return resolved;
}

std::expected<std::vector<song::Effect>, RenderError> apply_layer_effects(std::span<const song::Effect> effects,
                                                                          const DocumentBank& bank,
                                                                          const song::Tempo& tempo) {
  std::vector<song::Effect> ready;
  ready.reserve(effects.size());
  for (const song::Effect& effect : effects) {
    if (const auto* sync = std::get_if<song::DelaySync>(&effect)) {
      ready.push_back(song::Echo{tempo.seconds_at(sync->beats), sync->feedback, sync->mix});
    } else if (const auto* named = std::get_if<song::NamedReverb>(&effect)) {
      const track::ReverbPreset* preset = bank.reverb_preset(named->preset);
      if (!preset) return fail(RenderError{UnknownReverb{named->preset}});
      ready.push_back(song::Reverb{preset->room_size, preset->decay, preset->mix, preset->predelay});
    } else {
      ready.push_back(effect);
    }
  }
  return ready;
}

RenderError layer_failure(const std::exception_ptr& thrown, const std::string& layer) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return OutOfMemory{layer};
  } catch (const std::exception& e) {
    return LayerFailed{layer, e.what()};
  } catch (...) {
    return LayerFailed{layer, "unknown failure"};
  }
}

namespace {
/// Where the soft clip's curve starts.
constexpr float kKnee = 0.8f;
}  // namespace

float soft_clip(float x) {
  constexpr float kRoom = 0.19999999f;  // 1 - 0.8 in single precision
  const float magnitude = std::fabs(x);
  if (magnitude <= kKnee) return x;
  if (std::isnan(x)) return x;
  const float shaped = kKnee + kRoom * song::math::tanh((magnitude - kKnee) / kRoom);
  return x < 0.0f ? -shaped : shaped;
}

MELODROME_HOT_PATH void soft_clip_all(std::span<float> values) {
  // Most of a mix stays inside the knee: whole runs are checked many values
  // per instruction and only runs with a louder value take the curve.
  constexpr std::size_t kRun = 16;
  std::size_t k = 0;
  for (; k + kRun <= values.size(); k += kRun) {
    bool inside = true;
    for (std::size_t i = k; i < k + kRun; ++i) inside &= std::fabs(values[i]) <= kKnee;
    if (inside) continue;
    for (std::size_t i = k; i < k + kRun; ++i) values[i] = soft_clip(values[i]);
  }
  for (; k < values.size(); ++k) values[k] = soft_clip(values[k]);
}

namespace {

/// `render_song_stereo_with`, letting a failed allocation through.
std::expected<StereoBuffer, RenderError> mix_song(const track::SongProgram& program, std::string_view song_name,
                                                  const std::optional<std::filesystem::path>& base,
                                                  bool honour_mute_solo) {
  WorkerPool pool;
  auto stream = SongStream::open(program, song_name, base, honour_mute_solo, pool);
  if (!stream) return fail(std::move(stream.error()));
  StereoBuffer mix;
  try {
    mix = silent_buffer(2 * stream->frames());
  } catch (const std::bad_alloc&) {
    return fail(RenderError{MixOutOfMemory{}});
  }
  const std::uint64_t block = block_frames_for(stream->layer_count());
  for (std::uint64_t at = 0; at < stream->frames(); at += block) {
    const std::uint64_t count = std::min(block, stream->frames() - at);
    if (auto done = stream->render_mix(std::span(mix).subspan(2 * at, 2 * count)); !done) {
      return fail(std::move(done.error()));
    }
  }
  return mix;
}

/// `render_song_stems_with`, letting a failed allocation through.
std::expected<std::vector<StereoBuffer>, RenderError> stems_of_song(const track::SongProgram& program,
                                                                    std::string_view song_name,
                                                                    const std::optional<std::filesystem::path>& base,
                                                                    bool honour_mute_solo) {
  WorkerPool pool;
  auto stream = SongStream::open(program, song_name, base, honour_mute_solo, pool);
  if (!stream) return fail(std::move(stream.error()));
  const std::uint64_t longest = stream->frames();
  std::vector<StereoBuffer> stems(stream->layer_count());
  // What a layer's task threw, kept as it was: the handler runs when memory
  // may have run out, so it only stores the exception, allocating nothing.
  std::vector<std::exception_ptr> thrown(stems.size());
  pool.run(stems.size(), [&](std::size_t i) {
    LayerStream* layer = stream->layer(i);
    if (!layer || layer->frames() == 0) return;  // a silent layer gets no stem
    try {
      // Each layer times its volume, then silence (not times anything) to the longest.
      stems[i] = silent_buffer(2 * longest);
      const std::span values = std::span(stems[i]).first(2 * layer->frames());
      layer->render(values);
      const float volume = stream->layer_volume(i);
      for (float& sample : values) sample *= volume;
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  });
  for (std::size_t i = 0; i < thrown.size(); ++i) {
    if (thrown[i]) return fail(layer_failure(thrown[i], stream->layer(i)->name()));
  }
  return stems;
}

}  // namespace

std::expected<StereoBuffer, RenderError> render_song_stereo_with(const track::SongProgram& program,
                                                                 std::string_view song_name,
                                                                 const std::optional<std::filesystem::path>& base,
                                                                 bool honour_mute_solo) {
  try {
    return mix_song(program, song_name, base, honour_mute_solo);
  } catch (const std::bad_alloc&) {
    return fail(RenderError{SongOutOfMemory{}});
  }
}

std::expected<std::vector<StereoBuffer>, RenderError> render_song_stems_with(
    const track::SongProgram& program, std::string_view song_name, const std::optional<std::filesystem::path>& base,
    bool honour_mute_solo) {
  try {
    return stems_of_song(program, song_name, base, honour_mute_solo);
  } catch (const std::bad_alloc&) {
    return fail(RenderError{SongOutOfMemory{}});
  }
}

}  // namespace melodrome::render
