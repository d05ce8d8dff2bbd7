// Commands, fades and the parameter store: when a command applies, what it
// does, and how parameter changes reach the songs playing.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <iterator>
#include <tuple>

#include "src/text/result.hpp"
#include "src/song/frames.hpp"
#include "src/live/session_state.hpp"
#include "src/render/sound_lookup.hpp"
#include "src/render/render_error.hpp"

namespace melodrome::live {

namespace {

using text::fail;
using text::Overloaded;

/// Takes the commands of `list` due at `now` out of it, by frame then arrival.
std::vector<Scheduled> take_due(std::vector<Scheduled>& list, std::uint64_t now) {
  // Commands are moved out by erase while iterating. The stable sort by (frame, order) puts
  // overdue ones first: at now 128, {frame 128 order 5, frame 64 order 7} applies 64/7 before
  // 128/5.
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
}

}  // namespace

// A name never set reads 0.
float ParameterStore::read(std::string_view name) const {
  const auto found = values.find(name);
  return found == values.end() ? 0.0f : found->second;
}

void ParameterStore::set(const std::string& param, float value) {
  values[param] = value;
  // version counts every write, even of an equal value; latch compares it with `latched` to know
  // whether the layers need refreshing.
  ++version;
}

void ParameterStore::add_defaults(const std::map<std::string, float, std::less<>>& defaults) {
  for (const auto& [param, value] : defaults) {
    // Only names absent from the store take the default, so a value set by a command survives
    // entering a song that declares the parameter; version moves only for names actually added.
    if (values.try_emplace(param, value).second) ++version;
  }
}

float ParameterStore::volume_of(const track::Layer& layer, const song::Song& song) const {
  return render::bound_volume(layer, song, values);
}

void ParameterStore::start_fade(const std::string& param, float to, std::optional<std::uint64_t> frames,
                                std::uint64_t now) {
  // A new set or fade of a parameter cancels any fade already running on it, so two fades never
  // drive one value.
  std::erase_if(fades, [&](const Fade& f) { return f.param == param; });
  if (!frames) {
    set(param, to);
    return;
  }
  // Steps are whole grid cells, rounded up, at least one: a 100-frame fade gives (100+63)/64 = 2
  // steps, a 0-frame fade gives 1 step.
  const std::uint64_t steps = std::max<std::uint64_t>(1, (*frames + kControlGrid - 1) / kControlGrid);
  // The first step falls on `now` rounded up to the grid: now 130 gives 192, while now 128 stays
  // 128.
  const std::uint64_t first = (now + kControlGrid - 1) / kControlGrid * kControlGrid;
  // `from` is the value read as the fade starts, before any of its steps.
  fades.push_back(Fade{param, read(param), to, steps, 0, first});
  // A fade starting exactly on a grid point takes its first step at once; otherwise step_fades
  // takes it when the render reaches `first`.
  if (first == now) step_fades(now);
}

void ParameterStore::step_fades(std::uint64_t now) {
  for (Fade& f : fades) {
    // A fade advances only on its exact due frame, so step_fades must be called at every grid
    // frame from `first` on.
    if (f.first + f.done * kControlGrid != now) continue;
    ++f.done;
    // The last step lands exactly on `to`; earlier steps interpolate linearly. Example: from 0 to
    // 1 in 4 steps gives 0.25, 0.5, 0.75, then exactly 1.
    const float value = f.done == f.steps
                            ? f.to
                            : std::fma(f.to - f.from, static_cast<float>(f.done) / static_cast<float>(f.steps), f.from);
    set(f.param, value);
  }
  // Finished fades are dropped only after every fade has stepped, so the loop above never sees an
  // erase.
  std::erase_if(fades, [](const Fade& f) { return f.done == f.steps; });
}

std::uint64_t ParameterStore::next_step(std::uint64_t now) const {
  // Returns the earliest grid frame strictly after `now` that some fade waits for, or kNever when
  // no fade runs.
  std::uint64_t next = kNever;
  for (const Fade& f : fades) {
    const std::uint64_t frame = f.first + f.done * kControlGrid;
    if (frame > now) next = std::min(next, frame);
  }
  return next;
}

void Session::State::start_fade(const std::string& param, float to, const std::optional<Duration>& fade, float beat) {
  // Empty `frames` means the value is set at once. A fade in seconds converts straight to frames.
  std::optional<std::uint64_t> frames;
  // A fade in beats lasts from now to the frame of `beat + amount` on the tempo map playing,
  // clamped at 0. With no map it becomes 0 frames, which is still a one-step fade on the next grid
  // point.
  if (fade && fade->beats) {
    frames = 0;
    if (const TempoMap* playing = map()) {
      const auto at = static_cast<std::int64_t>(now);
      frames = static_cast<std::uint64_t>(std::max<std::int64_t>(0, playing->frame_of(beat + fade->amount) - at));
    }
  } else if (fade) {
    frames = song::seconds_to_frames(fade->amount);
  }
  store.start_fade(param, to, frames, now);
}

void Session::State::latch() {
  // Layers are refreshed only on grid frames, and only when the store changed since the last
  // refresh, so the output does not depend on where blocks are cut.
  if (store.latched == store.version || now % kControlGrid != 0) return;
  store.latched = store.version;
  for (auto& instance : instances) {
    for (render::MixedLayer& layer : instance->layers) {
      // Only layers whose volume is bound (the layer's or the song's binding) are recomputed; the
      // others keep their volume.
      if (layer.layer->volume_binding || instance->song->volume_binding) {
        layer.volume = store.volume_of(*layer.layer, *instance->song);
      }
      auto& stream = layer.stream;
      if (stream && stream->effects() && stream->effects()->follows_parameters())
        stream->effects()->follow(store.values);
    }
  }
}

std::uint64_t Session::State::quantised(const Quantise& at, std::uint64_t arrival) const {
  const TempoMap* playing = map();
  // Unquantised commands, and any command while no tempo map plays, apply at their arrival frame.
  if (at.kind == Quantise::Kind::Now || !playing) return arrival;
  const auto frame = static_cast<std::int64_t>(arrival);
  // Steps count from the whole beat at or below the entry beat. Example: entering at 5.5 with 4
  // beats per bar, beats count from 5 and bars from floor(5/4)*4 = 4.
  const float from = std::floor(playing->entry_beat());
  float beat = 0.0f;
  if (at.kind == Quantise::Kind::Beat) {
    beat = playing->next_step(frame, 1.0f, from);
  } else {
    const auto bar = static_cast<float>(current ? current->song->signature.beats_per_bar : bridge->beats_per_bar);
    beat = playing->next_step(frame, bar, std::floor(from / bar) * bar);
  }
  // A song slowed to a standstill has no next beat: the command waits no longer.
  if (std::isinf(beat)) return arrival;
  // Clamped to the arrival, so a step frame that falls before it never schedules into the past.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(playing->frame_of(beat), frame));
}

float Session::State::command_beat(const Quantise& at) const {
  const TempoMap* playing = map();
  if (!playing) return 0.0f;
  const auto frame = static_cast<std::int64_t>(now);
  // A bar line is a whole beat too.
  float waited = std::numeric_limits<float>::quiet_NaN();
  if (at.kind == Quantise::Kind::Beat || at.kind == Quantise::Kind::Bar) {
    waited = playing->next_step(frame, 1.0f, std::floor(playing->entry_beat()));
  } else if (at.kind == Quantise::Kind::Marker && current) {
    for (const song::Marker& m : current->song->markers) {
      // An empty marker name matches any marker; a marker counts only if it lies at or after the
      // entry beat and falls on this very frame.
      if ((at.marker.empty() || m.name == at.marker) && m.beat >= playing->entry_beat() &&
          playing->frame_of(m.beat) == frame) {
        waited = m.beat;
        break;
      }
    }
  }
  // A command that waited no longer (a song slowed to a standstill) or that
  // came at once takes the beat of its frame.
  return std::isfinite(waited) && playing->frame_of(waited) == frame ? waited : playing->beat_at(frame);
}

void Session::State::schedule(const TimedCommand& command, std::size_t order) {
  // A marker command starts at kNever; resolve_markers then gives it, and every other waiting
  // marker command, a frame in the current song.
  if (command.at.kind == Quantise::Kind::Marker) {
    waiting_marker.push_back(Scheduled{kNever, order, command});
    resolve_markers();
    return;
  }
  // Other commands are fixed to a frame now, from the tempo map playing at scheduling time.
  scheduled.push_back(Scheduled{quantised(command.at, now), order, command});
}

/// The next marker at or after this frame, or the next pass over the one they name.
void Session::State::resolve_markers() {
  if (!current) return;
  // With no current song (a bridge playing), the waiting frames are left as they were.
  for (Scheduled& waiting : waiting_marker) waiting.frame = current->marker_frame(waiting.command.at.marker, now);
}

void Session::State::stop_all() {
  stopped = true;
  stop_frame = now;
  for (auto& instance : instances) instance->stop_starting_at(now);
  // Bus streams count frames from their own start, so the session frame is shifted back by the bus
  // offset.
  for (auto& bus : buses) bus->mixed.stream->stop_starting_at(now - static_cast<std::uint64_t>(bus->offset));
  bridge.reset();
  reloading.reset();
  scheduled.clear();
  waiting_marker.clear();
  store.fades.clear();
  // Moving next_arrival past every received command skips, for good, those not yet taken in.
  next_arrival = setup.commands.size();
}

// Only stingers and jumps can be refused here; set, snapshot and stop commands always pass.
std::optional<std::string> Session::State::refusal(const Command& command) const {
  if (const auto* stinger = std::get_if<StingerCommand>(&command)) {
    if (!bank->motif(stinger->motif)) return render::message(render::UnknownMotif{stinger->motif});
    if (auto sound = render::resolve_sound(*bank, stinger->sound); !sound) return render::message(sound.error());
  } else if (const auto* jump = std::get_if<JumpCommand>(&command)) {
    // A jump target is checked as a session starting at that song with no commands, so every song
    // it can reach must resolve too; the warnings are ignored.
    if (auto checked = check_session(*program, jump->song, {}); !checked) return message(checked.error());
  }
  return std::nullopt;
}

std::expected<void, SessionError> Session::State::apply(const TimedCommand& timed) {
  const track::TrackSections& sections = program->document.sections;
  // A command typed against new content still waiting for its bar line
  // may name what the document playing lacks: it is refused, and the music
  // plays on without it.
  if (auto reason = refusal(timed.command)) {
    std::string text = command_text(timed.command, timed.at);
    trace(fmt::format("{} refused: {}", text, *reason));
    refused.push_back(SessionError{CommandRefused{std::move(text), std::move(*reason)}});
    // Kept out of the log, which holds what was carried out: the last
    // command received like it is the one taken in.
    const auto received =
        std::find(std::make_reverse_iterator(setup.commands.begin() + static_cast<std::ptrdiff_t>(next_arrival)),
                  setup.commands.rend(), timed);
    if (received != setup.commands.rend()) {
      // next(received).base() is the forward iterator to the same element as the reverse iterator.
      setup.commands.erase(std::next(received).base());
      --next_arrival;
    }
    return {};
  }
  trace(command_text(timed.command, timed.at));
  // The beat is computed once, before dispatch, and is shared by fades, the stinger tempo and the
  // jump.
  const float beat = command_beat(timed.at);
  return std::visit(
      Overloaded{
          [&](const SetCommand& c) -> std::expected<void, SessionError> {
            start_fade(c.param, c.value, c.fade, beat);
            return {};
          },
          [&](const SnapshotCommand& c) -> std::expected<void, SessionError> {
            if (const track::Snapshot* snapshot = sections.snapshots.find(c.name)) {
              for (const auto& [param, value] : snapshot->values) start_fade(param, value, c.fade, beat);
            }
            return {};
          },
          [&](const StingerCommand& c) -> std::expected<void, SessionError> {
            // A stinger plays at the tempo of its beat, held constant.
            const TempoMap* playing = map();
            // With no tempo map, 2 beats per second (120 bpm) is used. The tempo is floored at 1
            // bpm, so a song slowed to a standstill still gives the stinger a tempo.
            const float per_second = playing ? playing->beats_per_second_at(beat) : 2.0f;
            const song::Tempo held{std::fmax(60.0f * per_second, 1.0f), 1.0f, 1.0f};
            auto bus = start_bus(fmt::format("stinger {}", c.motif), c.motif, c.sound, content, held, now, profile);
            if (!bus) return fail(std::move(bus.error()));
            buses.push_back(std::move(*bus));
            return {};
          },
          [&](const JumpCommand& c) -> std::expected<void, SessionError> {
            // The song's own jump to the target, if it declares one, without its condition.
            const song::Song* from = current ? current->song : nullptr;
            std::optional<song::Jump> declared;
            if (from) {
              // The first declared jump to the target wins, plain jumps before jump-ats; its tempo
              // and via carry over.
              for (const song::Jump& jump : from->jumps) {
                if (!declared && jump.target == c.song) declared = jump;
              }
              for (const song::JumpAt& jump : from->jump_ats) {
                if (!declared && jump.jump.target == c.song) declared = jump.jump;
              }
            }
            song::Jump jump =
                declared.value_or(song::Jump{c.song, 0.0f, song::NoTempoChange{}, std::nullopt, std::nullopt});
            // The condition is dropped, so an explicit jump command is taken whatever the song's
            // condition says.
            jump.condition.reset();
            // While a bridge plays, the jump replaces the bridge's song.
            return take(Taking{jump, beat});
          },
          [&](const StopCommand&) -> std::expected<void, SessionError> {
            stop_all();
            return {};
          },
      },
      timed.command);
}

std::expected<void, SessionError> Session::State::apply_due_commands() {
  // Scheduled commands go first, quantised ones before those waiting for a marker. A stop breaks
  // out, and stop_all has already emptied both lists.
  for (std::vector<Scheduled>* list : {&scheduled, &waiting_marker}) {
    for (const Scheduled& due : take_due(*list, now)) {
      if (stopped) break;
      if (auto applied = apply(due.command); !applied) return applied;
    }
  }
  // Then come the new arrivals due by now, in log order. Each gets the next arrival number, so it
  // orders after commands of the same frame that were received earlier.
  while (!stopped && next_arrival < setup.commands.size() && setup.commands[next_arrival].frame <= now) {
    const TimedCommand& command = setup.commands[next_arrival++];
    const std::size_t order = arrivals++;
    // A non-marker command whose quantised frame is now applies at once, without passing through
    // the list.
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
  return {};
}

std::vector<std::string> Session::State::pending_commands() const {
  // By frame, those quantised to a beat or bar before those waiting for a
  // marker, then by arrival. Those received for `emitted` and not yet taken
  // in are placed by the frame they will wait for.
  struct Waiting {
    std::uint64_t frame;
    int group;
    std::size_t order;
    const TimedCommand* command;
  };
  std::vector<Waiting> waiting;
  for (const Scheduled& sc : scheduled) waiting.push_back({sc.frame, 0, sc.order, &sc.command});
  for (const Scheduled& sc : waiting_marker) waiting.push_back({sc.frame, 1, sc.order, &sc.command});
  // Commands not yet taken in continue the arrival numbering from `arrivals`, in log order, as
  // they will when taken in.
  std::size_t order = arrivals;
  for (std::size_t i = next_arrival; i < setup.commands.size() && setup.commands[i].frame <= emitted; ++i) {
    const TimedCommand& command = setup.commands[i];
    if (command.at.kind == Quantise::Kind::Marker) {
      // While a bridge plays there is no current song, so a marker command gets kNever and sorts
      // after every command with a real frame.
      const std::uint64_t frame = current ? current->marker_frame(command.at.marker, command.frame) : kNever;
      waiting.push_back({frame, 1, order++, &command});
    } else if (command.at.kind != Quantise::Kind::Now) {
      waiting.push_back({quantised(command.at, command.frame), 0, order++, &command});
    }
  }
  std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
    // The order is frame first, then group (0 for beat or bar, 1 for marker), then arrival.
    return std::tie(a.frame, a.group, a.order) < std::tie(b.frame, b.group, b.order);
  });
  std::vector<std::string> texts;
  for (const Waiting& w : waiting) texts.push_back(command_text(w.command->command, w.command->at));
  return texts;
}

}  // namespace melodrome::live
