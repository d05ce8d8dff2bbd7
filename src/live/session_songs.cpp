// Songs, bridges and jumps: entering a song, leaving it for another, new
// content taking over at a bar line, tempo bindings and subtitles.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/text/result.hpp"
#include "src/song/frames.hpp"
#include "src/song/note.hpp"
#include "src/song/saturating.hpp"
#include "src/live/session_state.hpp"
#include "src/render/layer_render.hpp"
#include "src/render/note_values.hpp"

namespace melodrome::live {

namespace {

using text::fail;
using text::Overloaded;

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

/// The song's jump-ats after the entry beat `skip` (or at it, for a reload,
/// which comes before the jumps due at its bar line), by beat then written
/// order; those at a marker the song lacks are never taken.
std::vector<Instance::DueJump> due_jump_ats(const song::Song& song, float skip, bool reloaded) {
  std::vector<Instance::DueJump> due;
  for (std::size_t i = 0; i < song.jump_ats.size(); ++i) {
    const auto beat = song.beat_of(song.jump_ats[i].at);
    if (beat && (*beat > skip || (reloaded && *beat == skip))) due.push_back({*beat, i});
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const Instance::DueJump& a, const Instance::DueJump& b) { return a.beat < b.beat; });
  return due;
}

/// The bpm a song is entered at: the one its jump chose, else its tempo
/// binding's (from the store's `bound` value), else its own.
float entry_bpm(const song::Song& song, float bound, std::optional<float> chosen) {
  if (chosen) return *chosen;
  if (song.tempo_binding) return song.tempo_binding->bpm(bound);
  return song.tempo.bpm;
}

}  // namespace

std::uint64_t Instance::local(std::uint64_t frame) const {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(frame) - offset);
}

bool Instance::sounding() const {
  return std::any_of(layers.begin(), layers.end(), [](const render::MixedLayer& layer) { return layer.sounding(); });
}

void Instance::stop_starting_at(std::uint64_t frame) {
  for (auto& layer : layers) {
    if (layer.stream) layer.stream->stop_starting_at(local(frame));
  }
}

void Instance::leave_at(std::uint64_t frame) {
  // The layers judge their quiet on the session's control grid.
  const auto grid = static_cast<std::int64_t>(kControlGrid);
  const auto phase = static_cast<std::uint64_t>(((-offset) % grid + grid) % grid);
  for (auto& layer : layers) {
    if (layer.stream) layer.stream->leave_at(local(frame), phase);
  }
}

std::int64_t Instance::whole_beat_at(std::uint64_t frame) const {
  const auto at = static_cast<std::int64_t>(frame);
  const float entry = std::floor(map.entry_beat());
  const float next = map.next_step(at, 1.0f, entry);
  // Past a standstill, or under a tempo so fast that every beat has sounded,
  // no whole beat comes: the beat reached is the last one. Beats beyond the
  // counting range show as its end.
  if (std::isinf(next)) return song::saturating_i64(std::floor(map.beat_at(at)));
  const std::int64_t beat = song::saturating_i64(next);
  return map.frame_of(next) > at && beat > std::numeric_limits<std::int64_t>::min() ? beat - 1 : beat;
}

std::uint64_t Instance::marker_frame(const std::string& marker, std::uint64_t from) const {
  for (const song::Marker& m : song->markers) {
    if (!marker.empty() && m.name != marker) continue;
    if (m.beat < map.entry_beat()) continue;
    const std::int64_t frame = map.frame_of(m.beat);
    if (frame >= static_cast<std::int64_t>(from)) return static_cast<std::uint64_t>(frame);
  }
  return kNever;
}

std::expected<std::unique_ptr<Bus>, SessionError> start_bus(std::string name, const std::string& motif,
                                                            const std::string& sound,
                                                            std::shared_ptr<const Content> content,
                                                            const song::Tempo& held, std::uint64_t frame,
                                                            song::Profile profile) {
  auto bus = std::make_unique<Bus>();
  bus->content = std::move(content);
  bus->layer = std::make_unique<track::Layer>();
  bus->layer->name = std::move(name);
  bus->layer->motifs.push_back(song::MotifInstance{motif, 0.0f, sound, 0.0f, {}, {}, {}});
  auto stream =
      render::LayerStream::plan(*bus->layer, bus->content->bank, bus->content->program->base_directory, held, profile);
  if (!stream) return fail(SessionError{PlayFailed{"", std::move(stream.error())}});
  bus->mixed.layer = bus->layer.get();
  bus->mixed.stream = std::move(*stream);
  bus->offset = static_cast<std::int64_t>(frame);
  return bus;
}

void Session::State::use(std::shared_ptr<const Content> loaded) {
  content = std::move(loaded);
  program = content->program.get();
  bank = &content->bank;
}

const TempoMap* Session::State::map() const { return current ? &current->map : bridge ? &bridge->map : nullptr; }

float Session::State::bound_bpm(const song::Song& song) const {
  const song::TempoBinding& binding = *song.tempo_binding;
  float value = 0.0f;
  if (const auto held = store.values.find(binding.param); held != store.values.end()) {
    value = held->second;
  } else if (const auto declared = song.params.find(binding.param); declared != song.params.end()) {
    value = declared->second;
  }
  return binding.bpm(value);
}

float Session::State::draw(const std::string& song_name) {
  const song::Song* song = program->document.sections.songs.find(song_name);
  const std::uint32_t seed = song && song->seed ? *song->seed : setup.seed ^ render::name_hash(song_name);
  const std::uint32_t k = draws[song_name]++;
  const std::uint32_t bits = render::mix_bits(render::mix_bits(seed + (k + 1) * 0x9E3779B9u));
  return static_cast<float>(bits >> 8) * 0x1p-24f;
}

float Session::State::condition_value(const song::JumpCondition& condition, const std::string& song_name) {
  return std::visit(Overloaded{[&](const song::PlaysSource&) { return static_cast<float>(plays[song_name]); },
                               [&](const song::RandomSource&) { return draw(song_name); },
                               [&](const song::ParamSource& p) { return store.read(p.name); }},
                    condition.source);
}

std::expected<void, SessionError> Session::State::enter(const std::string& name, std::uint64_t frame, float skip,
                                                        std::optional<float> bpm, const Instance* replaced) {
  // New content waiting is taken up by the first song entered that it has.
  if (reloading && reloading->content->program->document.sections.songs.find(name)) {
    use(std::move(reloading->content));
    reloading.reset();
    trace("reload");
  } else if (reloading) {
    reloading->frame = kNever;
  }
  const track::TrackSections& sections = program->document.sections;
  auto resolved = render::resolve_song_layers(sections, *bank, name);
  if (!resolved) return fail(SessionError{PlayFailed{name, std::move(resolved.error())}});
  const song::Song& song = *resolved->song;
  // Its defaults fill what the store does not hold yet.
  store.add_defaults(song.params);
  // A reload is not a new pass.
  const std::uint64_t pass = replaced ? plays[name] : ++plays[name];
  auto instance = std::make_unique<Instance>();
  Instance& in = *instance;
  in.content = content;
  in.name = name;
  in.song = &song;
  in.bpm = bpm;
  in.length = resolved->length;
  if (song.tempo_binding) in.bound_value = store.read(song.tempo_binding->param);
  in.tempo = song::rendering_tempo(song::SongTempo{entry_bpm(song, in.bound_value, bpm), song.tempo.ratio}, in.length);
  const std::uint64_t skipped = song::seconds_to_frames(in.tempo.seconds_at(skip));
  in.offset = static_cast<std::int64_t>(frame) - static_cast<std::int64_t>(skipped);
  in.map = TempoMap(skip, static_cast<std::int64_t>(frame), in.tempo);
  // Notes sounding at the entry beat start in the middle; reloaded content
  // leaves them to the old content's notes, which ring on.
  const render::StreamStart start{skipped, replaced == nullptr};
  auto layers = render::plan_layers(
      *resolved, render::LayerPlan{*bank, program->base_directory, in.tempo, store.values, true, start, profile},
      *pool);
  if (!layers) return fail(SessionError{PlayFailed{name, std::move(layers.error())}});
  in.layers = std::move(*layers);
  for (render::MixedLayer& layer : in.layers) layer.volume = store.volume_of(*layer.layer, song);
  in.jump_ats = due_jump_ats(song, skip, replaced != nullptr);
  const auto bar = static_cast<float>(song.signature.beats_per_bar);
  in.next_bar = (std::floor(skip / bar) + 1.0f) * bar;
  in.subtitles = sections.subtitles.find(name);
  if (replaced) in.end_evaluated = replaced->end_evaluated;
  bridge.reset();
  current = &in;
  instances.push_back(std::move(instance));
  trace(fmt::format("entered {} at beat {} ({} bpm, pass {})", name, skip, in.tempo.bpm, pass));
  // The subtitle shown is the last one at or before the entry beat.
  std::string text;
  if (in.subtitles) {
    const auto& subs = in.subtitles->subtitles;
    while (in.next_subtitle < subs.size() && subs[in.next_subtitle].beat <= skip) text = subs[in.next_subtitle++].text;
  }
  show(text);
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
  const song::Song* target = program->document.sections.songs.find(jump.target);
  if (!target) return fail(SessionError{UnknownJumpTarget{current ? current->name : "", jump.target}});
  jumped_songs.push_back(jump.target);
  std::optional<float> bpm;
  std::visit(
      Overloaded{[](const song::NoTempoChange&) {}, [&](const song::AbsoluteTempo& t) { bpm = t.bpm; },
                 [&](const song::CarryTempo& t) { bpm = 60.0f * map()->beats_per_second_at(taking.beat) * t.factor; }},
      jump.tempo);
  // The song left starts nothing more; what sounds rings out, its effects
  // until they fall quiet.
  if (current) current->leave_at(now);
  if (!jump.via) return enter(jump.target, now, jump.skip, bpm);

  const track::Motif* motif = bank->motif(jump.via->motif);
  if (!motif) return fail(SessionError{UnknownViaMotif{current ? current->name : "", jump.via->motif}});
  // The bridge plays at the target's bpm, held constant, for its motif's
  // content rounded up to whole beats.
  const float bridge_bpm = bpm ? *bpm : target->tempo_binding ? bound_bpm(*target) : target->tempo.bpm;
  const song::Tempo held{std::fmax(bridge_bpm, 1.0f), 1.0f, 1.0f};
  auto bus =
      start_bus(fmt::format("via {}", jump.via->motif), jump.via->motif, jump.via->sound, content, held, now, profile);
  if (!bus) return fail(std::move(bus.error()));
  buses.push_back(std::move(*bus));
  const std::uint64_t length = song::seconds_to_frames(held.seconds_at(std::ceil(song::notes_end(motif->notes))));
  trace(fmt::format("bridge {} with {} to {}", jump.via->motif, jump.via->sound, jump.target));
  current = nullptr;
  show("");
  bridge = Bridge{jump.target,
                  jump.skip,
                  held.bpm,
                  now + length,
                  TempoMap(0.0f, static_cast<std::int64_t>(now), held),
                  target->signature.beats_per_bar};
  // A bridge that lasts no time enters its song at once.
  if (length == 0) return enter(bridge->song, now, bridge->skip, bpm);
  if (!bpm) bridge->bpm = std::numeric_limits<float>::quiet_NaN();
  return {};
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

std::expected<void, SessionError> Session::State::apply_reload() {
  Instance* old = current;
  if (!old || old != reloading->instance) {
    reloading->frame = kNever;
    return {};
  }
  // The song is left as a jump leaves it and entered again from the new content.
  old->stop_starting_at(now);
  return enter(old->name, now, reloading->beat, old->bpm, old);
}

void Session::State::read_tempo_binding() {
  Instance* in = current;
  if (!in || stopped || !in->song->tempo_binding) return;
  const auto due = static_cast<std::int64_t>(now);
  const auto bar = static_cast<float>(in->song->signature.beats_per_bar);
  while (in->map.frame_of(in->next_bar) <= due) {
    const float beat = in->next_bar;
    const song::TempoBinding& binding = *in->song->tempo_binding;
    const float value = store.read(binding.param);
    if (value != in->bound_value) {
      in->bound_value = value;
      const song::Tempo tempo =
          song::rendering_tempo(song::SongTempo{binding.bpm(value), in->song->tempo.ratio}, in->length);
      in->map.add(beat, due, tempo);
      for (auto& layer : in->layers) {
        if (layer.stream) layer.stream->retime_from(beat, in->local(now), tempo);
      }
      trace(fmt::format("tempo {} bpm", tempo.bpm));
    }
    // The bar lines up to this frame read the value just read, so the next
    // to read is the first after it; under a tempo of countless bars a frame
    // this skips them at once. Past a standstill no bar line comes any more.
    in->next_bar = in->map.next_step(due + 1, bar, beat + bar);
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

}  // namespace melodrome::live
