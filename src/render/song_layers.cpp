#include "src/render/song_layers.hpp"

#include <algorithm>
#include <limits>

#include "src/text/result.hpp"
#include "src/song/frames.hpp"
#include "src/song/note.hpp"
#include "src/render/effects/effects.hpp"

namespace melodrome::render {

namespace {

using text::fail;

/// The larger of the two, where a NaN `candidate` never replaces `current`.
float max_ignoring_nan(float current, float candidate) { return candidate > current ? candidate : current; }

}  // namespace

bool ResolvedSong::plays(const track::Layer& layer, bool honour_mute_solo) const {
  if (!honour_mute_solo) return true;
  return !layer.mute && (!has_solo || layer.solo);
}

float bound_volume(const track::Layer& layer, const song::Song& song, const Parameters& values) {
  const auto read = [&values](const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? 0.0f : found->second;
  };
  const float own =
      layer.volume_binding ? layer.volume_binding->volume(read(layer.volume_binding->param)) : layer.volume;
  // A song without a binding adds no multiply: its mix keeps its bits.
  if (!song.volume_binding) return own;
  return own * song.volume_binding->volume(read(song.volume_binding->param));
}

float ContentEnds::own_end(const track::Layer& layer) {
  float end = song::notes_end(layer.notes);
  for (const song::MotifInstance& placement : layer.motifs) {
    const track::Motif* motif = bank_.motif(placement.motif);
    float content = 0.0f;
    if (motif) {
      const auto [known, added] = motifs_.try_emplace(motif, 0.0f);
      if (added) known->second = song::notes_end(motif->notes);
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
  resolved.song = song;
  resolved.layers.reserve(song->layers.size());
  for (const std::string& name : song->layers) {
    const track::Layer* layer = bank.layer(name);
    if (!layer) return fail(RenderError{UnknownLayer{name}});
    resolved.layers.push_back(layer);
    resolved.has_solo = resolved.has_solo || layer->solo;
  }
  resolved.length = song_length(bank, *song, resolved.layers);
  resolved.tempo = song::rendering_tempo(song->tempo, resolved.length);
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

std::expected<std::vector<MixedLayer>, RenderError> plan_layers(const ResolvedSong& song, const LayerPlan& plan,
                                                                WorkerPool& pool) {
  const std::size_t count = song.layers.size();
  std::vector<MixedLayer> layers(count);
  for (std::size_t i = 0; i < count; ++i) {
    layers[i].layer = song.layers[i];
    layers[i].volume = song.layers[i]->volume;
  }
  std::vector<std::optional<RenderError>> errors(count);
  std::vector<std::exception_ptr> thrown(count);
  auto planned =
      for_each_layer(pool, song.layers, errors, thrown, [&](std::size_t i) -> std::expected<void, RenderError> {
        const track::Layer& layer = *song.layers[i];
        if (!song.plays(layer, plan.honour_mute_solo)) return {};
        auto stream = LayerStream::plan(layer, plan.bank, plan.base_directory, plan.tempo, plan.profile);
        if (!stream) return fail(std::move(stream.error()));
        // Effects are set after the move, so they start clean where the stream starts.
        if (plan.start && plan.start->notes_midway) stream->advance_to(plan.start->frame);
        if (plan.start && !plan.start->notes_midway) stream->start_at(plan.start->frame);
        auto effects = apply_layer_effects(layer.effects, plan.bank, plan.tempo);
        if (!effects) return fail(std::move(effects.error()));
        auto chain = EffectChain::make(*effects, song::kSampleRate, plan.parameters, stream->frames(), plan.profile);
        if (!chain) return fail(RenderError{OutOfMemory{layer.name}});
        stream->set_effects(std::move(*chain));
        layers[i].stream = std::move(*stream);
        return {};
      });
  if (!planned) return fail(std::move(planned.error()));
  return layers;
}

}  // namespace melodrome::render
