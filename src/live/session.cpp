#include "src/live/session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <tuple>

#include "src/text/result.hpp"
#include "src/song/frames.hpp"
#include "src/live/tempo_map.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/effects/effects.hpp"
#include "src/render/layer_render.hpp"
#include "src/render/song_render.hpp"
#include "src/render/song_stream.hpp"

namespace melodrome::live {

namespace {

using text::fail;
using text::Overloaded;
using Store = render::Parameters;

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

float read_store(const Store& store, std::string_view name) {
  const auto found = store.find(name);
  return found == store.end() ? 0.0f : found->second;
}

bool holds(float value, song::Comparison comparison, float against) {
  switch (comparison) {
    case song::Comparison::Less:
      return value < against;
    case song::Comparison::LessOrEqual:
      return value <= against;
    case song::Comparison::Greater:
      return value > against;
    case song::Comparison::GreaterOrEqual:
      return value >= against;
    case song::Comparison::Equal:
      return value == against;
    case song::Comparison::NotEqual:
      return value != against;
  }
  return false;
}

std::string position_text(const song::SongPosition& at) {
  return std::visit(Overloaded{[](float beat) { return fmt::format("beat {}", beat); },
                               [](const std::string& marker) { return fmt::format("marker {}", marker); }},
                    at);
}

/// The motif's content end, rounded up to whole beats: how long a bridge lasts.
float bridge_beats(const track::Motif& motif) {
  float end = 0.0f;
  for (const song::Note& note : motif.notes) {
    const float stop = note.start + note.duration();
    if (stop > end) end = stop;
  }
  return std::ceil(end);
}

/// A motif played once with a sound, outside every song: pan 0, volume 1,
/// no effects, the default tuning and root.
struct Bus {
  std::unique_ptr<track::Layer> layer;
  std::optional<render::LayerStream> stream;
  std::int64_t offset = 0;  ///< session frame of the stream's frame 0
  std::vector<float> block;
  std::chrono::steady_clock::duration cost{};  ///< of its last block
};

/// One pass through a song.
struct Instance {
  std::string name;
  const song::Song* song = nullptr;
  float length = 0.0f;  ///< beats
  song::Tempo tempo;    ///< the first segment's
  TempoMap map{0.0f, 0, song::Tempo{}};
  std::int64_t offset = 0;  ///< session frame of the layers' frame 0
  std::vector<const track::Layer*> layers;
  std::vector<std::optional<render::LayerStream>> streams;
  std::vector<float> volumes;
  std::vector<std::vector<float>> blocks;
  std::vector<std::chrono::steady_clock::duration> costs;  ///< of each layer's last block
  std::vector<std::optional<render::RenderError>> errors;
  std::vector<std::exception_ptr> thrown;
  struct DueJump {
    float beat;
    std::size_t index;  ///< in the song's jump-ats
  };
  std::optional<float> bpm;       ///< chosen by the jump that entered it
  std::vector<DueJump> jump_ats;  ///< after the entry beat, by position then written order
  std::size_t next_jump_at = 0;
  bool end_evaluated = false;
  float next_bar = 0.0f;  ///< where a tempo binding is read next
  float bound_value = 0.0f;
  const track::SubtitleTrack* subtitles = nullptr;
  std::size_t next_subtitle = 0;

  std::uint64_t local(std::uint64_t frame) const {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(frame) - offset);
  }
  bool sounding() const {
    for (const auto& stream : streams) {
      if (stream && stream->position() < stream->frames()) return true;
    }
    return false;
  }
};

/// A command waiting for its frame.
struct Scheduled {
  std::uint64_t frame;
  std::size_t order;  ///< arrival order, which breaks ties
  TimedCommand command;
};

struct Fade {
  std::string param;
  float from;
  float to;
  std::uint64_t steps;
  std::uint64_t done = 0;
  std::uint64_t first;  ///< the grid frame of the first step
};

/// A jump about to be taken, from where and how.
struct Taking {
  song::Jump jump;
  float beat;  ///< of the song left, where it is taken
};

}  // namespace

struct Session::State {
  const track::SongProgram* program = nullptr;
  render::WorkerPool* pool = nullptr;
  const render::DocumentBank* bank = nullptr;
  /// Every program's bank: notes of an earlier one may still be ringing.
  std::vector<std::unique_ptr<const render::DocumentBank>> banks;
  SessionSetup setup;

  Store store;
  std::uint64_t store_version = 0;
  std::uint64_t latched_version = 0;
  std::vector<Fade> fades;
  std::map<std::string, std::uint64_t, std::less<>> plays;
  std::map<std::string, std::uint32_t, std::less<>> draws;

  std::deque<std::unique_ptr<Instance>> instances;  ///< in entry order
  Instance* current = nullptr;
  std::vector<std::unique_ptr<Bus>> buses;  ///< in start order
  /// A bridge playing: the song entered when it ends.
  struct Pending {
    std::string song;
    float skip;
    float bpm;
    std::uint64_t frame;
    TempoMap map;
    std::uint32_t beats_per_bar;
  };
  std::optional<Pending> pending;
  /// New content waiting for the next bar line of the song that played when
  /// it came (`frame`), or for the next song entered (kNever).
  struct Reload {
    const track::SongProgram* program;
    const render::DocumentBank* bank;
    const Instance* instance;
    std::uint64_t frame;
    float beat;  ///< the bar line's
  };
  std::optional<Reload> reloading;

  std::size_t next_arrival = 0;
  std::vector<Scheduled> scheduled;
  std::vector<Scheduled> waiting_marker;
  std::size_t arrivals = 0;

  std::uint64_t now = 0;
  std::uint64_t emitted = 0;
  std::optional<std::uint64_t> processed;
  int jumps_now = 0;
  std::vector<std::string> jumped_songs;
  bool stopped = false;
  std::uint64_t stop_frame = 0;
  bool finished = false;
  bool skipping = false;  ///< passing changes in silence that start no sound

  std::string shown;
  std::vector<Cue> cues;

  // Per chunk.
  std::vector<render::LayerStream*> active;
  std::vector<std::vector<float>*> active_blocks;
  std::vector<float> active_volumes;
  std::vector<std::chrono::steady_clock::duration*> active_costs;
  std::vector<std::size_t> order;
  std::vector<std::optional<render::RenderError>> errors;
  std::vector<std::exception_ptr> thrown;
  std::vector<const track::Layer*> active_layers;

  void trace(std::string what) {
    if (!setup.trace) return;
    TraceEvent event;
    event.frame = now;
    event.what = std::move(what);
    if (current) {
      event.song = current->name;
      event.beat = whole_beat(*current);
      event.beats_per_bar = current->song->signature.beats_per_bar;
    }
    setup.trace(event);
  }

  std::int64_t whole_beat(const Instance& instance) const { return whole_beat_at(instance, now); }

  /// The bpm a song's tempo binding asks for now: the store's value, or the
  /// song's own default while no song has set it yet.
  float bound_bpm(const song::Song& song) const {
    const song::TempoBinding& binding = *song.tempo_binding;
    float value = 0.0f;
    if (const auto held = store.find(binding.param); held != store.end()) {
      value = held->second;
    } else if (const auto declared = song.params.find(binding.param); declared != song.params.end()) {
      value = declared->second;
    }
    return std::fmax(value * binding.scale, 1.0f);
  }

  void set_value(const std::string& param, float value) {
    store[param] = value;
    ++store_version;
  }

  /// Enters a song; `replaced` is the instance of the same song a reload
  /// leaves at this frame, which the new one continues.
  std::expected<void, SessionError> enter(const std::string& name, std::uint64_t frame, float skip,
                                          std::optional<float> bpm, const Instance* replaced = nullptr);
  std::expected<void, SessionError> apply_reload();
  std::expected<void, SessionError> take(const Taking& taking);
  std::expected<void, SessionError> process();
  std::expected<void, SessionError> evaluate_jumps();
  std::expected<void, SessionError> apply(const TimedCommand& command);
  void schedule(const TimedCommand& command, std::size_t order);
  void resolve_markers();
  void start_fade(const std::string& param, float to, const std::optional<Duration>& fade);
  void step_fades();
  void latch();
  void read_tempo_binding();
  void update_subtitle();
  void show(const std::string& text);
  void stop_all();
  bool sounding() const;
  /// The frame after the last one anything sounding writes.
  std::uint64_t sounding_until() const;
  bool alive() const;
  /// Whether a sound may still start: a bridge's song, a command waiting, a
  /// jump of the song playing still to be evaluated, new content to enter.
  bool may_sound() const;
  std::uint64_t next_change() const;
  std::expected<void, SessionError> render_chunk(std::span<float> out);
  float draw(const std::string& song_name);
  float condition_value(const song::JumpCondition& condition, const std::string& song_name);
  /// The frame a command arriving at `arrival` takes effect at (not for markers).
  std::uint64_t quantised(const Quantise& at, std::uint64_t arrival) const;
  /// The frame of the next marker (any, or the named one) at or after `from`
  /// in the song playing, kNever when none comes.
  std::uint64_t marker_frame(const std::string& name, std::uint64_t from) const;
  /// The whole beat of `instance` sounding at `frame`.
  std::int64_t whole_beat_at(const Instance& instance, std::uint64_t frame) const;
};

std::int64_t Session::State::whole_beat_at(const Instance& instance, std::uint64_t frame) const {
  const auto at = static_cast<std::int64_t>(frame);
  const float entry = std::floor(instance.map.entry_beat());
  const float next = instance.map.next_step(at, 1.0f, entry);
  if (std::isinf(next)) return static_cast<std::int64_t>(instance.map.beat_at(at));
  const auto beat = static_cast<std::int64_t>(next);
  return instance.map.frame_of(next) > at ? beat - 1 : beat;
}

float Session::State::draw(const std::string& song_name) {
  const song::Song* song = program->document.sections.songs.find(song_name);
  const std::uint32_t seed = song && song->seed ? *song->seed : setup.seed ^ render::name_hash(song_name);
  const std::uint32_t k = draws[song_name]++;
  const std::uint32_t bits = render::mix_bits(render::mix_bits(seed + (k + 1) * 0x9E3779B9u));
  return static_cast<float>(bits >> 8) * 0x1p-24f;
}

std::expected<void, SessionError> Session::State::enter(const std::string& name, std::uint64_t frame, float skip,
                                                        std::optional<float> bpm, const Instance* replaced) {
  // New content waiting is taken up by the first song entered that it has.
  if (reloading && reloading->program->document.sections.songs.find(name)) {
    program = reloading->program;
    bank = reloading->bank;
    reloading.reset();
    trace("reload");
  } else if (reloading) {
    reloading->frame = kNever;
  }
  const track::TrackSections& sections = program->document.sections;
  auto resolved = render::resolve_song_layers(sections, *bank, name);
  if (!resolved) return fail(SessionError{PlayFailed{name, std::move(resolved.error())}});
  const song::Song& song = *sections.songs.find(name);
  // Its defaults fill what the store does not hold yet.
  for (const auto& [param, value] : song.params) {
    if (store.try_emplace(param, value).second) ++store_version;
  }
  // A reload is not a new pass.
  const std::uint64_t pass = replaced ? plays[name] : ++plays[name];
  auto instance = std::make_unique<Instance>();
  Instance& in = *instance;
  in.name = name;
  in.song = &song;
  in.bpm = bpm;
  in.length = render::song_length(*bank, song, resolved->layers);
  float chosen = song.tempo.bpm;
  if (song.tempo_binding) {
    in.bound_value = read_store(store, song.tempo_binding->param);
    if (!bpm) chosen = std::fmax(in.bound_value * song.tempo_binding->scale, 1.0f);
  }
  if (bpm) chosen = *bpm;
  in.tempo = song::rendering_tempo(song::SongTempo{chosen, song.tempo.ratio}, in.length);
  const std::uint64_t skipped = song::seconds_to_frames(in.tempo.seconds_at(skip));
  in.offset = static_cast<std::int64_t>(frame) - static_cast<std::int64_t>(skipped);
  in.map = TempoMap(skip, static_cast<std::int64_t>(frame), in.tempo);
  in.layers = std::move(resolved->layers);
  const std::size_t count = in.layers.size();
  in.streams.resize(count);
  in.volumes.resize(count);
  in.blocks.resize(count);
  in.costs.resize(count);
  in.errors.resize(count);
  in.thrown.resize(count);
  const bool has_solo = std::any_of(in.layers.begin(), in.layers.end(), [](const auto* layer) { return layer->solo; });
  const song::Tempo tempo = in.tempo;
  auto planned = render::for_each_layer(
      *pool, in.layers, in.errors, in.thrown, [&](std::size_t i) -> std::expected<void, render::RenderError> {
        const track::Layer& layer = *in.layers[i];
        in.volumes[i] = layer.volume_binding
                            ? read_store(store, layer.volume_binding->param) * layer.volume_binding->scale
                            : layer.volume;
        if (layer.mute || (has_solo && !layer.solo)) return {};
        auto stream = render::LayerStream::plan(layer, *bank, program->base_directory, tempo);
        if (!stream) return fail(std::move(stream.error()));
        // Notes sounding at the entry beat start in the middle; effects start clean there.
        // Reloaded content leaves them to the old content's notes, which ring on.
        if (replaced) {
          stream->start_at(skipped);
        } else {
          stream->advance_to(skipped);
        }
        auto effects = render::apply_layer_effects(layer.effects, *bank, tempo);
        if (!effects) return fail(std::move(effects.error()));
        auto chain = render::EffectChain::make(*effects, song::kSampleRate, store, stream->frames());
        if (!chain) return fail(render::RenderError{render::OutOfMemory{layer.name}});
        stream->set_effects(std::move(*chain));
        in.streams[i] = std::move(*stream);
        return {};
      });
  if (!planned) return fail(SessionError{PlayFailed{name, std::move(planned.error())}});

  for (std::size_t i = 0; i < song.jump_ats.size(); ++i) {
    const auto beat = std::visit(Overloaded{[](float b) { return std::optional<float>(b); },
                                            [&](const std::string& marker) -> std::optional<float> {
                                              for (const song::Marker& m : song.markers) {
                                                if (m.name == marker) return m.beat;
                                              }
                                              return std::nullopt;
                                            }},
                                 song.jump_ats[i].at);
    // A reload comes before the jumps due at its bar line, which are still to be evaluated.
    if (beat && (*beat > skip || (replaced && *beat == skip))) in.jump_ats.push_back({*beat, i});
  }
  std::stable_sort(in.jump_ats.begin(), in.jump_ats.end(),
                   [](const Instance::DueJump& a, const Instance::DueJump& b) { return a.beat < b.beat; });
  const auto bar = static_cast<float>(song.signature.beats_per_bar);
  in.next_bar = (std::floor(skip / bar) + 1.0f) * bar;
  in.subtitles = sections.subtitles.find(name);
  if (replaced) in.end_evaluated = replaced->end_evaluated;
  pending.reset();
  current = &in;
  instances.push_back(std::move(instance));
  trace(fmt::format("entered {} at beat {} ({} bpm, pass {})", name, skip, in.tempo.bpm, pass));
  if (in.subtitles) {
    const auto& subs = in.subtitles->subtitles;
    std::string text;
    while (in.next_subtitle < subs.size() && subs[in.next_subtitle].beat <= skip) text = subs[in.next_subtitle++].text;
    show(text);
  } else {
    show("");
  }
  resolve_markers();
  return {};
}

std::expected<void, SessionError> Session::State::take(const Taking& taking) {
  const song::Jump& jump = taking.jump;
  if (++jumps_now > kMaxJumpsAtOneFrame) {
    // The songs of the cycle: from the first song met twice to its return.
    jumped_songs.push_back(jump.target);
    for (std::size_t j = 1; j < jumped_songs.size(); ++j) {
      const auto seen =
          std::find(jumped_songs.begin(), jumped_songs.begin() + static_cast<std::ptrdiff_t>(j), jumped_songs[j]);
      if (seen != jumped_songs.begin() + static_cast<std::ptrdiff_t>(j)) {
        return fail(SessionError{
            JumpCycle{now, std::vector<std::string>(seen, jumped_songs.begin() + static_cast<std::ptrdiff_t>(j) + 1)}});
      }
    }
    return fail(SessionError{JumpCycle{now, jumped_songs}});
  }
  const track::TrackSections& sections = program->document.sections;
  const song::Song* target = sections.songs.find(jump.target);
  if (!target) return fail(SessionError{UnknownJumpTarget{current ? current->name : "", jump.target}});
  jumped_songs.push_back(jump.target);
  std::optional<float> bpm;
  std::visit(Overloaded{[](const song::NoTempoChange&) {}, [&](const song::AbsoluteTempo& t) { bpm = t.bpm; },
                        [&](const song::CarryTempo& t) {
                          const float per_second = current ? current->map.beats_per_second_at(taking.beat)
                                                           : pending->map.beats_per_second_at(taking.beat);
                          bpm = 60.0f * per_second * t.factor;
                        }},
             jump.tempo);
  // The song left starts nothing more; what sounds rings out.
  if (current) {
    for (auto& stream : current->streams) {
      if (stream) stream->stop_starting_at(current->local(now));
    }
  }
  if (jump.via) {
    const track::Motif* motif = bank->motif(jump.via->motif);
    if (!motif) return fail(SessionError{UnknownViaMotif{current ? current->name : "", jump.via->motif}});
    // The bridge plays at the target's bpm, held constant.
    const float bridge_bpm = bpm ? *bpm : target->tempo_binding ? bound_bpm(*target) : target->tempo.bpm;
    const song::Tempo held{std::fmax(bridge_bpm, 1.0f), 1.0f, 1.0f};
    auto bus = std::make_unique<Bus>();
    bus->layer = std::make_unique<track::Layer>();
    bus->layer->name = fmt::format("via {}", jump.via->motif);
    bus->layer->motifs.push_back(song::MotifInstance{jump.via->motif, 0.0f, jump.via->sound, 0.0f, {}, {}, {}});
    auto stream = render::LayerStream::plan(*bus->layer, *bank, program->base_directory, held);
    if (!stream) return fail(SessionError{PlayFailed{"", std::move(stream.error())}});
    bus->stream = std::move(*stream);
    bus->offset = static_cast<std::int64_t>(now);
    buses.push_back(std::move(bus));
    const std::uint64_t length = song::seconds_to_frames(held.seconds_at(bridge_beats(*motif)));
    trace(fmt::format("bridge {} with {} to {}", jump.via->motif, jump.via->sound, jump.target));
    current = nullptr;
    show("");
    pending = Pending{jump.target,
                      jump.skip,
                      held.bpm,
                      now + length,
                      TempoMap(0.0f, static_cast<std::int64_t>(now), held),
                      target->signature.beats_per_bar};
    // A bridge that lasts no time enters its song at once.
    if (length == 0) return enter(pending->song, now, pending->skip, bpm);
    if (!bpm) pending->bpm = std::numeric_limits<float>::quiet_NaN();
    return {};
  }
  return enter(jump.target, now, jump.skip, bpm);
}

float Session::State::condition_value(const song::JumpCondition& condition, const std::string& song_name) {
  return std::visit(Overloaded{[&](const song::PlaysSource&) { return static_cast<float>(plays[song_name]); },
                               [&](const song::RandomSource&) { return draw(song_name); },
                               [&](const song::ParamSource& p) { return read_store(store, p.name); }},
                    condition.source);
}

std::expected<void, SessionError> Session::State::evaluate_jumps() {
  while (current && !stopped) {
    Instance& in = *current;
    const song::Song& song = *in.song;
    std::optional<Taking> chosen;
    const auto consider = [&](const song::Jump& jump, const std::string& where, float beat) {
      if (chosen) return;
      if (!jump.condition) {
        trace(fmt::format("{}: jump to {} taken", where, jump.target));
        chosen = Taking{jump, beat};
        return;
      }
      const song::JumpCondition& c = *jump.condition;
      const float value = condition_value(c, in.name);
      const std::string source = std::visit(Overloaded{[](const song::PlaysSource&) { return std::string("plays"); },
                                                       [](const song::RandomSource&) { return std::string("random"); },
                                                       [](const song::ParamSource& p) { return p.name; }},
                                            c.source);
      const bool taken = holds(value, c.comparison, c.value);
      trace(fmt::format("{}: jump to {} {}: {} is {}, needs {} {}", where, jump.target, taken ? "taken" : "not taken",
                        source, value, song::comparison_text(c.comparison), c.value));
      if (taken) chosen = Taking{jump, beat};
    };
    const auto due = static_cast<std::int64_t>(now);
    while (in.next_jump_at < in.jump_ats.size() && in.map.frame_of(in.jump_ats[in.next_jump_at].beat) <= due) {
      const auto& [beat, index] = in.jump_ats[in.next_jump_at++];
      consider(song.jump_ats[index].jump, fmt::format("jump-at {}", position_text(song.jump_ats[index].at)), beat);
    }
    const float end_beat = std::fmax(in.length, in.map.entry_beat());
    if (!chosen && !in.end_evaluated && in.map.frame_of(end_beat) <= due) {
      in.end_evaluated = true;
      trace("end of song");
      for (const song::Jump& jump : song.jumps) consider(jump, "end", end_beat);
    }
    if (!chosen) return {};
    if (auto taken = take(*chosen); !taken) return taken;
  }
  return {};
}

void Session::State::start_fade(const std::string& param, float to, const std::optional<Duration>& fade) {
  std::erase_if(fades, [&](const Fade& f) { return f.param == param; });
  if (!fade) {
    set_value(param, to);
    return;
  }
  std::uint64_t frames = 0;
  if (fade->beats) {
    const Instance* in = current;
    const TempoMap* map = in ? &in->map : pending ? &pending->map : nullptr;
    if (map) {
      const auto at = static_cast<std::int64_t>(now);
      frames =
          static_cast<std::uint64_t>(std::max<std::int64_t>(0, map->frame_of(map->beat_at(at) + fade->amount) - at));
    }
  } else {
    frames = song::seconds_to_frames(fade->amount);
  }
  const std::uint64_t steps = std::max<std::uint64_t>(1, (frames + kControlGrid - 1) / kControlGrid);
  const std::uint64_t first = (now + kControlGrid - 1) / kControlGrid * kControlGrid;
  fades.push_back(Fade{param, read_store(store, param), to, steps, 0, first});
  if (first == now) step_fades();
}

void Session::State::step_fades() {
  for (Fade& f : fades) {
    if (f.first + f.done * kControlGrid != now) continue;
    ++f.done;
    const float value = f.done == f.steps
                            ? f.to
                            : std::fma(f.to - f.from, static_cast<float>(f.done) / static_cast<float>(f.steps), f.from);
    set_value(f.param, value);
  }
  std::erase_if(fades, [](const Fade& f) { return f.done == f.steps; });
}

void Session::State::latch() {
  if (latched_version == store_version || now % kControlGrid != 0) return;
  latched_version = store_version;
  for (auto& instance : instances) {
    for (std::size_t i = 0; i < instance->layers.size(); ++i) {
      const track::Layer& layer = *instance->layers[i];
      if (layer.volume_binding)
        instance->volumes[i] = read_store(store, layer.volume_binding->param) * layer.volume_binding->scale;
      auto& stream = instance->streams[i];
      if (stream && stream->effects() && stream->effects()->follows_parameters()) stream->effects()->follow(store);
    }
  }
}

void Session::State::read_tempo_binding() {
  Instance* in = current;
  if (!in || stopped || !in->song->tempo_binding) return;
  const auto due = static_cast<std::int64_t>(now);
  const auto bar = static_cast<float>(in->song->signature.beats_per_bar);
  while (in->map.frame_of(in->next_bar) <= due) {
    const float beat = in->next_bar;
    in->next_bar += bar;
    // Past a standstill of a slowing ramp no bar line comes any more.
    if (in->map.frame_of(in->next_bar) < in->map.frame_of(beat)) in->next_bar = std::numeric_limits<float>::infinity();
    const song::TempoBinding& binding = *in->song->tempo_binding;
    const float value = read_store(store, binding.param);
    if (value == in->bound_value) continue;
    in->bound_value = value;
    const song::Tempo tempo = song::rendering_tempo(
        song::SongTempo{std::fmax(value * binding.scale, 1.0f), in->song->tempo.ratio}, in->length);
    in->map.add(beat, due, tempo);
    for (auto& stream : in->streams) {
      if (stream) stream->retime_from(beat, in->local(now), tempo);
    }
    trace(fmt::format("tempo {} bpm", tempo.bpm));
  }
}

void Session::State::show(const std::string& text) {
  if (text == shown) return;
  if (!shown.empty()) cues.back().end = now;
  shown = text;
  if (!text.empty()) cues.push_back(Cue{now, now, text});
  trace(text.empty() ? std::string("subtitle cleared") : fmt::format("subtitle \"{}\"", text));
}

void Session::State::update_subtitle() {
  Instance* in = current;
  // After a stop the display keeps what it showed.
  if (!in || !in->subtitles || stopped) return;
  const auto& subs = in->subtitles->subtitles;
  std::optional<std::string> text;
  while (in->next_subtitle < subs.size() &&
         in->map.frame_of(subs[in->next_subtitle].beat) <= static_cast<std::int64_t>(now)) {
    text = subs[in->next_subtitle++].text;
  }
  if (text) show(*text);
}

std::uint64_t Session::State::quantised(const Quantise& at, std::uint64_t arrival) const {
  const TempoMap* map = current ? &current->map : pending ? &pending->map : nullptr;
  if (at.kind == Quantise::Kind::Now || !map) return arrival;
  const auto frame = static_cast<std::int64_t>(arrival);
  const float from = std::floor(map->entry_beat());
  float beat = 0.0f;
  if (at.kind == Quantise::Kind::Beat) {
    beat = map->next_step(frame, 1.0f, from);
  } else {
    const auto bar = static_cast<float>(current ? current->song->signature.beats_per_bar : pending->beats_per_bar);
    beat = map->next_step(frame, bar, std::floor(from / bar) * bar);
  }
  // A song slowed to a standstill has no next beat: the command waits no longer.
  if (std::isinf(beat)) return arrival;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(map->frame_of(beat), frame));
}

void Session::State::schedule(const TimedCommand& command, std::size_t order) {
  if (command.at.kind == Quantise::Kind::Marker) {
    waiting_marker.push_back(Scheduled{kNever, order, command});
    resolve_markers();
    return;
  }
  scheduled.push_back(Scheduled{quantised(command.at, now), order, command});
}

/// Commands waiting for a marker find it in the song playing now: the next
/// one at or after this frame, or the next pass over the one they name.
void Session::State::resolve_markers() {
  if (!current) return;
  for (Scheduled& waiting : waiting_marker) waiting.frame = marker_frame(waiting.command.at.marker, now);
}

std::uint64_t Session::State::marker_frame(const std::string& name, std::uint64_t from) const {
  if (!current) return kNever;
  for (const song::Marker& marker : current->song->markers) {
    if (!name.empty() && marker.name != name) continue;
    if (marker.beat < current->map.entry_beat()) continue;
    const std::int64_t frame = current->map.frame_of(marker.beat);
    if (frame >= static_cast<std::int64_t>(from)) return static_cast<std::uint64_t>(frame);
  }
  return kNever;
}

void Session::State::stop_all() {
  stopped = true;
  stop_frame = now;
  for (auto& instance : instances) {
    for (auto& stream : instance->streams) {
      if (stream) stream->stop_starting_at(instance->local(now));
    }
  }
  for (auto& bus : buses) bus->stream->stop_starting_at(now - static_cast<std::uint64_t>(bus->offset));
  pending.reset();
  reloading.reset();
  scheduled.clear();
  waiting_marker.clear();
  fades.clear();
  next_arrival = setup.commands.size();
}

std::expected<void, SessionError> Session::State::apply(const TimedCommand& timed) {
  const track::TrackSections& sections = program->document.sections;
  trace(command_text(timed.command, timed.at));
  return std::visit(Overloaded{
                        [&](const SetCommand& c) -> std::expected<void, SessionError> {
                          start_fade(c.param, c.value, c.fade);
                          return {};
                        },
                        [&](const SnapshotCommand& c) -> std::expected<void, SessionError> {
                          if (const track::Snapshot* snapshot = sections.snapshots.find(c.name)) {
                            for (const auto& [param, value] : snapshot->values) start_fade(param, value, c.fade);
                          }
                          return {};
                        },
                        [&](const StingerCommand& c) -> std::expected<void, SessionError> {
                          const TempoMap* map = current ? &current->map : pending ? &pending->map : nullptr;
                          const float per_second =
                              map ? map->beats_per_second_at(map->beat_at(static_cast<std::int64_t>(now))) : 2.0f;
                          const song::Tempo held{std::fmax(60.0f * per_second, 1.0f), 1.0f, 1.0f};
                          auto bus = std::make_unique<Bus>();
                          bus->layer = std::make_unique<track::Layer>();
                          bus->layer->name = fmt::format("stinger {}", c.motif);
                          bus->layer->motifs.push_back(song::MotifInstance{c.motif, 0.0f, c.sound, 0.0f, {}, {}, {}});
                          auto stream = render::LayerStream::plan(*bus->layer, *bank, program->base_directory, held);
                          if (!stream) return fail(SessionError{PlayFailed{"", std::move(stream.error())}});
                          bus->stream = std::move(*stream);
                          bus->offset = static_cast<std::int64_t>(now);
                          buses.push_back(std::move(bus));
                          return {};
                        },
                        [&](const JumpCommand& c) -> std::expected<void, SessionError> {
                          const Instance* in = current;
                          const song::Song* from = in ? in->song : nullptr;
                          std::optional<song::Jump> declared;
                          if (from) {
                            for (const song::Jump& jump : from->jumps) {
                              if (!declared && jump.target == c.song) declared = jump;
                            }
                            for (const song::JumpAt& jump : from->jump_ats) {
                              if (!declared && jump.jump.target == c.song) declared = jump.jump;
                            }
                          }
                          song::Jump jump = declared.value_or(
                              song::Jump{c.song, 0.0f, song::NoTempoChange{}, std::nullopt, std::nullopt});
                          jump.condition.reset();
                          // While a bridge plays, the jump replaces the bridge's song.
                          const TempoMap* map = in ? &in->map : pending ? &pending->map : nullptr;
                          const float beat = map ? map->beat_at(static_cast<std::int64_t>(now)) : 0.0f;
                          return take(Taking{jump, beat});
                        },
                        [&](const StopCommand&) -> std::expected<void, SessionError> {
                          stop_all();
                          return {};
                        },
                    },
                    timed.command);
}

std::expected<void, SessionError> Session::State::process() {
  if (processed == now) return {};
  processed = now;
  jumps_now = 0;
  jumped_songs.clear();
  if (current) jumped_songs.push_back(current->name);
  step_fades();
  if (reloading && reloading->frame <= now) {
    if (auto reloaded = apply_reload(); !reloaded) return reloaded;
  }
  // A bridge that has played out enters its song.
  if (pending && pending->frame <= now) {
    const Pending done = *pending;
    std::optional<float> bpm;
    if (!std::isnan(done.bpm)) bpm = done.bpm;
    if (auto entered = enter(done.song, now, done.skip, bpm); !entered) return entered;
  }
  // Commands due now: those quantised earlier first, then those arriving, in file order.
  const auto due_now = [&](std::vector<Scheduled>& list) {
    std::vector<Scheduled> due;
    for (auto it = list.begin(); it != list.end();) {
      if (it->frame <= now) {
        due.push_back(std::move(*it));
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    std::stable_sort(due.begin(), due.end(), [](const Scheduled& a, const Scheduled& b) {
      return a.frame < b.frame || (a.frame == b.frame && a.order < b.order);
    });
    return due;
  };
  for (std::vector<Scheduled>* list : {&scheduled, &waiting_marker}) {
    for (const Scheduled& due : due_now(*list)) {
      if (stopped) break;
      if (auto applied = apply(due.command); !applied) return applied;
    }
  }
  while (!stopped && next_arrival < setup.commands.size() && setup.commands[next_arrival].frame <= now) {
    const TimedCommand& command = setup.commands[next_arrival++];
    const std::size_t order = arrivals++;
    if (command.at.kind != Quantise::Kind::Marker && quantised(command.at, now) == now) {
      if (auto applied = apply(command); !applied) return applied;
    } else {
      schedule(command, order);
      if (!scheduled.empty() && scheduled.back().frame == now) {
        scheduled.pop_back();
        if (auto applied = apply(command); !applied) return applied;
      }
    }
  }
  if (auto jumped = evaluate_jumps(); !jumped) return jumped;
  read_tempo_binding();
  update_subtitle();
  latch();
  return {};
}

std::expected<void, SessionError> Session::State::apply_reload() {
  Instance* old = current;
  if (!old || old != reloading->instance) {
    reloading->frame = kNever;
    return {};
  }
  // The song is left as a jump leaves it and entered again from the new content.
  for (auto& stream : old->streams) {
    if (stream) stream->stop_starting_at(old->local(now));
  }
  return enter(old->name, now, reloading->beat, old->bpm, old);
}

std::uint64_t Session::State::sounding_until() const {
  std::int64_t until = 0;
  for (const auto& instance : instances) {
    for (const auto& stream : instance->streams) {
      if (stream) until = std::max(until, instance->offset + static_cast<std::int64_t>(stream->frames()));
    }
  }
  for (const auto& bus : buses) until = std::max(until, bus->offset + static_cast<std::int64_t>(bus->stream->frames()));
  return static_cast<std::uint64_t>(until);
}

bool Session::State::sounding() const {
  for (const auto& instance : instances) {
    if (instance->sounding()) return true;
  }
  for (const auto& bus : buses) {
    if (bus->stream->position() < bus->stream->frames()) return true;
  }
  return false;
}

bool Session::State::alive() const {
  if (stopped) return false;
  if (pending || !scheduled.empty() || next_arrival < setup.commands.size()) return true;
  if (!current) return false;
  return current->next_jump_at < current->jump_ats.size() || !current->end_evaluated;
}

bool Session::State::may_sound() const {
  if (pending || !scheduled.empty() || next_arrival < setup.commands.size()) return true;
  if (reloading && reloading->frame != kNever) return true;
  if (std::any_of(waiting_marker.begin(), waiting_marker.end(), [](const Scheduled& w) { return w.frame != kNever; })) {
    return true;
  }
  if (!current) return false;
  return current->next_jump_at < current->jump_ats.size() || (!current->end_evaluated && !current->song->jumps.empty());
}

std::uint64_t Session::State::next_change() const {
  std::uint64_t next = kNever;
  const auto consider = [&](std::int64_t frame) {
    if (frame > static_cast<std::int64_t>(now)) next = std::min(next, static_cast<std::uint64_t>(frame));
  };
  if (next_arrival < setup.commands.size()) consider(static_cast<std::int64_t>(setup.commands[next_arrival].frame));
  for (const Scheduled& s : scheduled) consider(static_cast<std::int64_t>(s.frame));
  for (const Scheduled& s : waiting_marker) {
    if (s.frame != kNever) consider(static_cast<std::int64_t>(s.frame));
  }
  for (const Fade& f : fades) consider(static_cast<std::int64_t>(f.first + f.done * kControlGrid));
  if (latched_version != store_version) consider(static_cast<std::int64_t>((now / kControlGrid + 1) * kControlGrid));
  if (pending) consider(static_cast<std::int64_t>(pending->frame));
  if (reloading && reloading->frame != kNever) consider(static_cast<std::int64_t>(reloading->frame));
  if (current && !stopped) {
    const Instance& in = *current;
    if (in.next_jump_at < in.jump_ats.size()) consider(in.map.frame_of(in.jump_ats[in.next_jump_at].beat));
    if (!in.end_evaluated) consider(in.map.frame_of(std::fmax(in.length, in.map.entry_beat())));
    if (in.song->tempo_binding) consider(in.map.frame_of(in.next_bar));
    if (in.subtitles && in.next_subtitle < in.subtitles->subtitles.size()) {
      consider(in.map.frame_of(in.subtitles->subtitles[in.next_subtitle].beat));
    }
  }
  return next;
}

std::expected<void, SessionError> Session::State::render_chunk(std::span<float> out) {
  const std::uint64_t count = out.size() / 2;
  active.clear();
  active_blocks.clear();
  active_volumes.clear();
  active_layers.clear();
  active_costs.clear();
  for (auto& instance : instances) {
    for (std::size_t i = 0; i < instance->layers.size(); ++i) {
      auto& stream = instance->streams[i];
      if (!stream || stream->position() >= stream->frames()) continue;
      active.push_back(&*stream);
      active_blocks.push_back(&instance->blocks[i]);
      active_volumes.push_back(instance->volumes[i]);
      active_layers.push_back(instance->layers[i]);
      active_costs.push_back(&instance->costs[i]);
    }
  }
  for (auto& bus : buses) {
    if (bus->stream->position() >= bus->stream->frames()) continue;
    active.push_back(&*bus->stream);
    active_blocks.push_back(&bus->block);
    active_volumes.push_back(1.0f);
    active_layers.push_back(bus->layer.get());
    active_costs.push_back(&bus->cost);
  }
  errors.resize(active.size());
  thrown.resize(active.size());
  // The costliest layers start first, so that no thread is left waiting
  // alone for a long one at the end; the values are mixed in order below.
  order.resize(active.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return *active_costs[a] > *active_costs[b]; });
  auto rendered = render::for_each_layer(
      *pool, active_layers, errors, thrown,
      [&](std::size_t i) -> std::expected<void, render::RenderError> {
        const auto started = std::chrono::steady_clock::now();
        render::LayerStream& stream = *active[i];
        const std::uint64_t take = std::min(count, stream.frames() - stream.position());
        active_blocks[i]->resize(2 * take);
        stream.render(*active_blocks[i]);
        *active_costs[i] = std::chrono::steady_clock::now() - started;
        return {};
      },
      order);
  if (!rendered) return fail(SessionError{PlayFailed{"", std::move(rendered.error())}});
  // Layers are added in the order the songs were entered and each song's
  // layer order, then the buses; every frame soft-clipped.
  const std::size_t parts = count < 4096 ? 1 : pool->size();
  pool->run(parts, [&](std::size_t part) {
    const std::size_t begin = 2 * (count * part / parts);
    const std::size_t end = 2 * (count * (part + 1) / parts);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(begin), out.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
    for (std::size_t i = 0; i < active.size(); ++i) {
      const std::vector<float>& block = *active_blocks[i];
      const float volume = active_volumes[i];
      const std::size_t stop = std::min(end, block.size());
      if (begin < stop) render::add_scaled(block.data() + begin, stop - begin, volume, out.data() + begin);
    }
    render::soft_clip_all(out.subspan(begin, end - begin));
  });
  // Songs and buses that have ended and can no longer change are let go.
  std::erase_if(buses, [](const auto& bus) { return bus->stream->position() >= bus->stream->frames(); });
  std::erase_if(instances, [&](const auto& instance) { return instance.get() != current && !instance->sounding(); });
  return {};
}

Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

std::expected<Session, SessionError> Session::open(const track::SongProgram& program, SessionSetup setup,
                                                   render::WorkerPool& pool) {
  auto state = std::make_unique<State>();
  state->program = &program;
  state->pool = &pool;
  state->banks.push_back(std::make_unique<const render::DocumentBank>(program));
  state->bank = state->banks.back().get();
  state->setup = std::move(setup);
  const song::Song* first = program.document.sections.songs.find(state->setup.song);
  if (!first) return fail(SessionError{UnknownStartSong{state->setup.song}});
  float skip = 0.0f;
  if (state->setup.start) {
    const auto beat = std::visit(Overloaded{[](float b) { return std::optional<float>(b); },
                                            [&](const std::string& marker) -> std::optional<float> {
                                              for (const song::Marker& m : first->markers) {
                                                if (m.name == marker) return m.beat;
                                              }
                                              return std::nullopt;
                                            }},
                                 *state->setup.start);
    if (!beat) {
      return fail(SessionError{UnknownStartMarker{state->setup.song, std::get<std::string>(*state->setup.start)}});
    }
    skip = std::fmax(*beat, 0.0f);
  }
  try {
    if (auto entered = state->enter(state->setup.song, 0, skip, std::nullopt); !entered) return fail(entered.error());
    state->latched_version = state->store_version;
  } catch (const std::bad_alloc&) {
    return fail(SessionError{PlayFailed{"", render::SongOutOfMemory{}}});
  }
  return Session(std::move(state));
}

std::expected<std::size_t, SessionError> Session::render(std::span<float> out) {
  State& s = *state_;
  const std::uint64_t capacity = out.size() / 2;
  std::uint64_t written = 0;
  const auto zeros = [&](std::uint64_t upto) {
    const std::uint64_t n = std::min(capacity - written, upto - s.emitted);
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(2 * written), 2 * n, 0.0f);
    written += n;
    s.emitted += n;
  };
  try {
    while (written < capacity) {
      if (s.finished) {
        const std::uint64_t end = s.stopped ? std::max(s.emitted, s.stop_frame) : s.emitted;
        if (s.emitted >= end) break;
        zeros(end);
        continue;
      }
      // Silence up to the next change is written before that change is
      // processed, so a render never returns having processed the frame at
      // `position()`: a command stamped there still comes in time.
      if (s.emitted < s.now && !s.skipping) {
        zeros(s.now);
        continue;
      }
      s.skipping = false;
      if (auto done = s.process(); !done) return fail(done.error());
      if (!s.sounding()) {
        const std::uint64_t next = s.alive() ? s.next_change() : kNever;
        if (next == kNever) {
          s.finished = true;
          // The output ends with the last sound, or at a stop in silence.
          s.now = s.stopped ? std::max(s.emitted, s.stop_frame) : s.emitted;
          s.trace("end");
          continue;
        }
        // When nothing can start a sound any more, the changes left pass
        // without output, so the session does not end in silence it did not
        // need; this happens within one render, which then ends the session.
        s.now = next;
        s.skipping = !s.may_sound();
        continue;
      }
      if (s.emitted < s.now) {
        zeros(s.now);
        continue;
      }
      const std::uint64_t count =
          std::min({capacity - written, s.next_change() - s.now, s.sounding_until() - s.now, block_frames()});
      if (auto done = s.render_chunk(out.subspan(2 * written, 2 * count)); !done) return fail(done.error());
      written += count;
      s.now += count;
      s.emitted += count;
    }
  } catch (const std::bad_alloc&) {
    return fail(SessionError{PlayFailed{"", render::SongOutOfMemory{}}});
  }
  return written;
}

bool Session::ended() const {
  return state_->finished && state_->emitted >= (state_->stopped ? state_->stop_frame : 0);
}
std::uint64_t Session::position() const { return state_->emitted; }

std::uint64_t Session::block_frames() const {
  std::size_t layers = state_->buses.size();
  for (const auto& instance : state_->instances) layers += instance->layers.size();
  return render::block_frames_for(layers);
}

float Session::parameter(std::string_view name) const { return read_store(state_->store, name); }

std::vector<std::pair<std::string, float>> Session::parameters() const {
  return {state_->store.begin(), state_->store.end()};
}

Status Session::status() const {
  const State& s = *state_;
  Status status;
  status.frame = s.emitted;
  status.subtitle = s.shown;
  status.ended = ended();
  const auto at = static_cast<std::int64_t>(s.emitted);
  const song::Song* song = nullptr;
  if (const Instance* in = s.current) {
    song = in->song;
    status.song = in->name;
    status.beats_per_bar = song->signature.beats_per_bar;
    // The closed form, kept within the exact whole beat so that a beat's
    // first frame never shows the beat before.
    const auto whole = static_cast<float>(s.whole_beat_at(*in, s.emitted));
    status.beat = std::clamp(in->map.beat_at(at), whole, std::nextafter(whole + 1.0f, whole));
    status.bpm = 60.0f * in->map.beats_per_second_at(status.beat);
    float passed = -std::numeric_limits<float>::infinity();
    for (const song::Marker& marker : song->markers) {
      if (marker.beat < in->map.entry_beat() || marker.beat < passed || in->map.frame_of(marker.beat) > at) continue;
      passed = marker.beat;
      status.marker = marker.name;
    }
  } else if (s.pending) {
    song = s.program->document.sections.songs.find(s.pending->song);
    status.beats_per_bar = s.pending->beats_per_bar;
    status.beat = s.pending->map.beat_at(at);
    status.bpm = 60.0f * s.pending->map.beats_per_second_at(status.beat);
  }
  // Waiting commands in the order they apply: by frame, those quantised to a
  // beat or bar before those waiting for a marker, then by arrival. Those
  // received for `position()` and not yet taken in are placed by the frame
  // they will wait for.
  struct Waiting {
    std::uint64_t frame;
    int group;
    std::size_t order;
    const TimedCommand* command;
  };
  std::vector<Waiting> waiting;
  for (const Scheduled& sc : s.scheduled) waiting.push_back({sc.frame, 0, sc.order, &sc.command});
  for (const Scheduled& sc : s.waiting_marker) waiting.push_back({sc.frame, 1, sc.order, &sc.command});
  std::size_t order = s.arrivals;
  for (std::size_t i = s.next_arrival; i < s.setup.commands.size() && s.setup.commands[i].frame <= s.emitted; ++i) {
    const TimedCommand& command = s.setup.commands[i];
    if (command.at.kind == Quantise::Kind::Marker) {
      waiting.push_back({s.marker_frame(command.at.marker, command.frame), 1, order++, &command});
    } else if (command.at.kind != Quantise::Kind::Now) {
      waiting.push_back({s.quantised(command.at, command.frame), 0, order++, &command});
    }
  }
  std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
    return std::tie(a.frame, a.group, a.order) < std::tie(b.frame, b.group, b.order);
  });
  for (const Waiting& w : waiting) status.pending.push_back(command_text(w.command->command, w.command->at));
  // A parameter counts as changed against the song playing's default, else
  // the first song's that declares it.
  const auto& songs = s.program->document.sections.songs.entries;
  for (const auto& [name, value] : s.store) {
    std::optional<float> declared;
    if (song) {
      if (const auto found = song->params.find(name); found != song->params.end()) declared = found->second;
    }
    for (auto it = songs.begin(); !declared && it != songs.end(); ++it) {
      if (const auto found = it->value.params.find(name); found != it->value.params.end()) declared = found->second;
    }
    if (!declared || *declared != value) status.changed.emplace_back(name, value);
  }
  return status;
}

std::expected<void, SessionError> Session::add_command(TimedCommand command) {
  State& s = *state_;
  if (command.frame < s.emitted) return fail(SessionError{CommandTooEarly{command.frame, s.emitted}});
  // After a stop the session takes no more commands, as a script's later
  // lines are skipped; once ended there is nothing left to change.
  if (s.stopped || s.finished) return {};
  // After every command received for a frame not later than its own.
  std::vector<TimedCommand>& commands = s.setup.commands;
  const auto after =
      std::upper_bound(commands.begin() + static_cast<std::ptrdiff_t>(s.next_arrival), commands.end(), command.frame,
                       [](std::uint64_t frame, const TimedCommand& queued) { return frame < queued.frame; });
  const std::uint64_t frame = command.frame;
  commands.insert(after, std::move(command));
  // Silence skipped ahead to the next change comes back to the command's
  // frame; nothing past `position()` has been processed yet.
  s.now = std::min(s.now, frame);
  return {};
}

const std::vector<TimedCommand>& Session::commands() const { return state_->setup.commands; }

std::expected<void, SessionError> Session::reload(const track::SongProgram& program) {
  State& s = *state_;
  if (s.stopped || s.finished) return {};
  const Instance* in = s.current;
  const std::string name = in ? in->name : s.pending ? s.pending->song : std::string();
  if (name.empty()) return {};
  if (!program.document.sections.songs.find(name)) return fail(SessionError{ReloadLacksSong{name}});
  if (auto checked = check_session(program, name, {}); !checked) return fail(checked.error());
  s.banks.push_back(std::make_unique<const render::DocumentBank>(program));
  State::Reload reload{&program, s.banks.back().get(), in, kNever, 0.0f};
  if (in) {
    // The next bar line at or after `position()`; a song slowed to a
    // standstill has none, and the new content waits for the next song.
    const auto bar = static_cast<float>(in->song->signature.beats_per_bar);
    const float from = std::floor(std::floor(in->map.entry_beat()) / bar) * bar;
    const float beat = in->map.next_step(static_cast<std::int64_t>(s.emitted), bar, from);
    if (!std::isinf(beat)) {
      reload.beat = beat;
      reload.frame = std::max(static_cast<std::uint64_t>(in->map.frame_of(beat)), s.emitted);
    }
  }
  s.reloading = reload;
  s.now = std::min(s.now, reload.frame);
  return {};
}

std::vector<Cue> Session::cues() const {
  const State& s = *state_;
  std::vector<Cue> cues;
  for (std::size_t i = 0; i < s.cues.size(); ++i) {
    Cue cue = s.cues[i];
    // The text still shown lasts to the end of the output.
    if (i + 1 == s.cues.size() && !s.shown.empty()) cue.end = s.emitted;
    cue.end = std::min(cue.end, s.emitted);
    if (cue.start < cue.end) cues.push_back(std::move(cue));
  }
  return cues;
}

std::string trace_line(const TraceEvent& event) {
  const double seconds = static_cast<double>(event.frame) / song::kSampleRate;
  if (event.song.empty()) return fmt::format("{} {:.3f}s - - {}", event.frame, seconds, event.what);
  const std::int64_t bar = event.beats_per_bar;
  const std::int64_t beat = event.beat;
  const std::int64_t bar_index = beat >= 0 ? beat / bar : (beat - bar + 1) / bar;
  return fmt::format("{} {:.3f}s {} {}.{} {}", event.frame, seconds, event.song, bar_index + 1,
                     beat - bar_index * bar + 1, event.what);
}

std::string webvtt(std::span<const Cue> cues) {
  const auto stamp = [](std::uint64_t frame) {
    const std::uint64_t ms = frame * 1000 / song::kSampleRate;
    return fmt::format("{:02}:{:02}:{:02}.{:03}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  };
  // A cue's text may not hold "-->" or markup: the three characters that
  // could start either are written as entities.
  const auto escaped = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      out += c == '&'   ? std::string("&amp;")
             : c == '<' ? std::string("&lt;")
             : c == '>' ? std::string("&gt;")
                        : std::string(1, c);
    }
    return out;
  };
  std::string text = "WEBVTT\n";
  for (const Cue& cue : cues) {
    text += fmt::format("\n{} --> {}\n{}\n", stamp(cue.start), stamp(cue.end), escaped(cue.text));
  }
  return text;
}

}  // namespace melodrome::live
