// The session's output: processing what is due at each frame, and writing
// silence or the mix of the songs and buses sounding up to the next change.
#include "src/live/session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "src/text/result.hpp"
#include "src/text/suggest.hpp"
#include "src/song/frames.hpp"
#include "src/live/session_state.hpp"

namespace melodrome::live {

using text::fail;

void Session::State::trace(std::string what) {
  if (!setup.trace) return;
  TraceEvent event;
  event.frame = now;
  event.what = std::move(what);
  if (current) {
    event.song = current->name;
    event.beat = current->whole_beat_at(now);
    event.beats_per_bar = current->song->signature.beats_per_bar;
  }
  setup.trace(event);
}

std::expected<void, SessionError> Session::State::process() {
  if (processed == now) return {};
  processed = now;
  jumps_now = 0;
  jumped_songs.clear();
  if (current) jumped_songs.push_back(current->name);
  store.step_fades(now);
  if (reloading && reloading->frame <= now) {
    if (auto reloaded = apply_reload(); !reloaded) return reloaded;
  }
  // A bridge that has played out enters its song.
  if (bridge && bridge->frame <= now) {
    const Bridge done = *bridge;
    std::optional<float> bpm;
    if (!std::isnan(done.bpm)) bpm = done.bpm;
    if (auto entered = enter(done.song, now, done.skip, bpm); !entered) return entered;
  }
  if (auto applied = apply_due_commands(); !applied) return applied;
  if (auto jumped = evaluate_jumps(); !jumped) return jumped;
  read_tempo_binding();
  update_subtitle();
  latch();
  return {};
}

std::uint64_t Session::State::sounding_until() const {
  std::int64_t until = 0;
  for (const auto& instance : instances) {
    for (const auto& layer : instance->layers) {
      if (layer.stream) until = std::max(until, instance->offset + static_cast<std::int64_t>(layer.stream->frames()));
    }
  }
  for (const auto& bus : buses) {
    until = std::max(until, bus->offset + static_cast<std::int64_t>(bus->mixed.stream->frames()));
  }
  return static_cast<std::uint64_t>(until);
}

bool Session::State::sounding() const {
  return std::any_of(instances.begin(), instances.end(), [](const auto& in) { return in->sounding(); }) ||
         std::any_of(buses.begin(), buses.end(), [](const auto& bus) { return bus->mixed.sounding(); });
}

bool Session::State::alive() const {
  if (stopped) return false;
  if (bridge || !scheduled.empty() || next_arrival < setup.commands.size()) return true;
  if (!current) return false;
  return current->next_jump_at < current->jump_ats.size() || !current->end_evaluated;
}

bool Session::State::may_sound() const {
  if (bridge) return true;
  if (reloading && reloading->frame != kNever) return true;
  // Only a stinger or a jump starts a sound; a parameter change matters
  // only to what is sounding or to a jump still to come, counted below.
  const auto starts = [](const TimedCommand& command) {
    return std::holds_alternative<StingerCommand>(command.command) ||
           std::holds_alternative<JumpCommand>(command.command);
  };
  if (std::any_of(setup.commands.begin() + static_cast<std::ptrdiff_t>(next_arrival), setup.commands.end(), starts) ||
      std::any_of(scheduled.begin(), scheduled.end(), [&](const Scheduled& s) { return starts(s.command); }) ||
      std::any_of(waiting_marker.begin(), waiting_marker.end(),
                  [&](const Scheduled& w) { return w.frame != kNever && starts(w.command); })) {
    return true;
  }
  if (!current) return false;
  return current->next_jump_at < current->jump_ats.size() || (!current->end_evaluated && !current->song->jumps.empty());
}

std::uint64_t Session::State::next_entry() const {
  std::uint64_t next = kNever;
  const auto consider = [&](std::int64_t frame) {
    if (frame > static_cast<std::int64_t>(now)) next = std::min(next, static_cast<std::uint64_t>(frame));
  };
  if (next_arrival < setup.commands.size()) consider(static_cast<std::int64_t>(setup.commands[next_arrival].frame));
  for (const Scheduled& s : scheduled) consider(static_cast<std::int64_t>(s.frame));
  for (const Scheduled& s : waiting_marker) {
    if (s.frame != kNever) consider(static_cast<std::int64_t>(s.frame));
  }
  if (bridge) consider(static_cast<std::int64_t>(bridge->frame));
  if (reloading && reloading->frame != kNever) consider(static_cast<std::int64_t>(reloading->frame));
  if (current && !stopped) {
    const Instance& in = *current;
    if (in.next_jump_at < in.jump_ats.size()) consider(in.map.frame_of(in.jump_ats[in.next_jump_at].beat));
    if (!in.end_evaluated) consider(in.map.frame_of(std::fmax(in.length, in.map.entry_beat())));
  }
  return next;
}

std::uint64_t Session::State::next_change() const {
  std::uint64_t next = std::min(next_entry(), store.next_step(now));
  const auto consider = [&](std::int64_t frame) {
    if (frame > static_cast<std::int64_t>(now)) next = std::min(next, static_cast<std::uint64_t>(frame));
  };
  if (store.latched != store.version) consider(static_cast<std::int64_t>((now / kControlGrid + 1) * kControlGrid));
  if (current && !stopped) {
    const Instance& in = *current;
    if (in.song->tempo_binding) consider(in.map.frame_of(in.next_bar));
    if (in.subtitles && in.next_subtitle < in.subtitles->subtitles.size()) {
      consider(in.map.frame_of(in.subtitles->subtitles[in.next_subtitle].beat));
    }
  }
  return next;
}

std::uint64_t Session::State::block_frames() const {
  std::size_t layers = buses.size();
  for (const auto& instance : instances) layers += instance->layers.size();
  return render::block_frames_for(layers);
}

std::expected<std::uint64_t, SessionError> Session::State::render_block(std::span<float> out) {
  // Layers are added in the order the songs were entered and each song's
  // layer order, then the buses.
  mixed.clear();
  for (auto& instance : instances) {
    for (render::MixedLayer& layer : instance->layers) mixed.push_back(&layer);
  }
  for (auto& bus : buses) mixed.push_back(&bus->mixed);
  if (auto done = mixer.mix(mixed, out); !done) return fail(SessionError{PlayFailed{"", std::move(done.error())}});
  // A tail that rang only as far as its bound finds its end within the
  // block; when it was the last sound, the sound ends there, as the export's
  // file does, whatever the block's length.
  std::uint64_t sounded = out.size() / 2;
  if (!sounding()) sounded = std::min(sounded, std::max(sounding_until(), now) - now);
  // Songs and buses that have ended and can no longer change are let go.
  std::erase_if(buses, [](const auto& bus) { return !bus->mixed.sounding(); });
  std::erase_if(instances, [&](const auto& instance) { return instance.get() != current && !instance->sounding(); });
  return sounded;
}

std::expected<Session::State::Next, SessionError> Session::State::next_output() {
  while (true) {
    if (finished) {
      // The output ends with the last sound, or at a stop in silence.
      const std::uint64_t end = stopped ? std::max(emitted, stop_frame) : emitted;
      return emitted >= end ? Next{Next::Kind::End, end} : Next{Next::Kind::Silence, end};
    }
    // Silence up to the next change is written before that change is
    // processed, so a render never returns having processed the frame at
    // `position()`: a command stamped there still comes in time.
    if (emitted < now && !skipping) return Next{Next::Kind::Silence, now};
    skipping = false;
    if (auto done = process(); !done) return fail(done.error());
    if (sounding()) {
      if (emitted < now) return Next{Next::Kind::Silence, now};
      return Next{Next::Kind::Sound, now + std::min({next_change() - now, sounding_until() - now, block_frames()})};
    }
    const std::uint64_t next = alive() ? next_change() : kNever;
    if (next == kNever) {
      finished = true;
      now = stopped ? std::max(emitted, stop_frame) : emitted;
      trace("end");
      continue;
    }
    // When nothing can start a sound any more, the changes left pass
    // without output, so the session does not end in silence it did not
    // need; this happens within one render, which then ends the session.
    now = next;
    skipping = !may_sound();
  }
}

Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

std::expected<Session, SessionError> Session::open(const track::SongProgram& program, SessionSetup setup,
                                                   render::WorkerPool& pool) {
  auto state = std::make_unique<State>(pool);
  state->profile = program.profile_over(setup.profile);
  if (state->profile == song::Profile::Studio) state->limiter = std::make_unique<render::TruePeakLimiter>();
  // The caller keeps the first program for the session's life.
  state->use(
      std::make_shared<const Content>(std::shared_ptr<const track::SongProgram>(std::shared_ptr<void>(), &program)));
  state->setup = std::move(setup);
  const song::Song* first = program.document.sections.songs.find(state->setup.song);
  if (!first) return fail(SessionError{UnknownStartSong{state->setup.song, std::nullopt}});
  float skip = 0.0f;
  if (state->setup.start) {
    const auto beat = first->beat_of(*state->setup.start);
    if (!beat) {
      const std::string& marker = std::get<std::string>(*state->setup.start);
      std::vector<std::string_view> markers;
      for (const song::Marker& known : first->markers) markers.push_back(known.name);
      return fail(SessionError{UnknownStartMarker{state->setup.song, marker, text::suggestion(marker, markers)}});
    }
    skip = std::fmax(*beat, 0.0f);
  }
  try {
    if (auto entered = state->enter(state->setup.song, 0, skip, std::nullopt); !entered) return fail(entered.error());
    state->store.latched = state->store.version;
  } catch (const std::bad_alloc&) {
    return fail(SessionError{PlayFailed{"", render::SongOutOfMemory{}}});
  }
  return Session(std::move(state));
}

std::expected<std::size_t, SessionError> Session::render(std::span<float> out) {
  State& s = *state_;
  if (!s.limiter) return s.render_mix(out);
  // The studio profile's limiter, over the whole mix as over an export's:
  // its first frames look ahead, and past the end it is fed silence.
  const auto feed = [&s](std::span<float> in) -> std::expected<void, SessionError> {
    auto made = s.render_mix(in);
    if (!made) return fail(made.error());
    std::fill(in.begin() + static_cast<std::ptrdiff_t>(2 * *made), in.end(), 0.0f);
    return {};
  };
  if (!s.primed) {
    s.unlimited.assign(2 * render::TruePeakLimiter::kDelay, 0.0f);
    if (auto fed = feed(s.unlimited); !fed) return fail(fed.error());
    s.limiter->process(s.unlimited, s.unlimited);
    s.primed = true;
  }
  s.unlimited.resize(out.size());
  if (auto fed = feed(s.unlimited); !fed) return fail(fed.error());
  s.limiter->process(s.unlimited, out);
  std::uint64_t written = out.size() / 2;
  if (s.finished) written = std::min(written, s.emitted - std::min(s.emitted, s.delivered));
  s.delivered += written;
  return written;
}

std::expected<std::size_t, SessionError> Session::State::render_mix(std::span<float> out) {
  State& s = *this;
  const std::uint64_t capacity = out.size() / 2;
  std::uint64_t written = 0;
  try {
    while (written < capacity) {
      const auto next = s.next_output();
      if (!next) return fail(next.error());
      if (next->kind == State::Next::Kind::End) break;
      std::uint64_t count = std::min(capacity - written, next->until - s.emitted);
      const std::span<float> block = out.subspan(2 * written, 2 * count);
      if (next->kind == State::Next::Kind::Silence) {
        std::fill(block.begin(), block.end(), 0.0f);
      } else {
        auto sounded = s.render_block(block);
        if (!sounded) return fail(sounded.error());
        count = *sounded;
        s.now += count;
      }
      written += count;
      s.emitted += count;
    }
  } catch (const std::bad_alloc&) {
    return fail(SessionError{PlayFailed{"", render::SongOutOfMemory{}}});
  }
  return written;
}

bool Session::ended() const {
  const State& s = *state_;
  return s.finished && s.emitted >= (s.stopped ? s.stop_frame : 0) && (!s.limiter || s.delivered >= s.emitted);
}
std::uint64_t Session::next_entry() const { return state_->next_entry(); }

std::uint64_t Session::position() const { return state_->emitted; }

std::uint64_t Session::block_frames() const { return state_->block_frames(); }

std::string status_value(float value) {
  std::string text = fmt::format("{:.2f}", value);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

float Session::parameter(std::string_view name) const { return state_->store.read(name); }

std::vector<std::pair<std::string, float>> Session::parameters() const {
  return {state_->store.values.begin(), state_->store.values.end()};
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
    const auto whole = static_cast<float>(in->whole_beat_at(s.emitted));
    status.beat = std::clamp(in->map.beat_at(at), whole, std::nextafter(whole + 1.0f, whole));
    status.bpm = 60.0f * in->map.beats_per_second_at(status.beat);
    float passed = -std::numeric_limits<float>::infinity();
    for (const song::Marker& marker : song->markers) {
      if (marker.beat < in->map.entry_beat() || marker.beat < passed || in->map.frame_of(marker.beat) > at) continue;
      passed = marker.beat;
      status.marker = marker.name;
    }
  } else if (s.bridge) {
    song = s.program->document.sections.songs.find(s.bridge->song);
    status.beats_per_bar = s.bridge->beats_per_bar;
    status.beat = s.bridge->map.beat_at(at);
    status.bpm = 60.0f * s.bridge->map.beats_per_second_at(status.beat);
  }
  status.pending = s.pending_commands();
  // A parameter counts as changed against the song playing's default, else
  // the first song's that declares it.
  const auto& songs = s.program->document.sections.songs.entries;
  for (const auto& [name, value] : s.store.values) {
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

std::expected<void, SessionError> Session::reload(std::shared_ptr<const track::SongProgram> program) {
  State& s = *state_;
  if (s.stopped || s.finished) return {};
  const Instance* in = s.current;
  const std::string name = in ? in->name : s.bridge ? s.bridge->song : std::string();
  if (name.empty()) return {};
  if (!program->document.sections.songs.find(name)) return fail(SessionError{ReloadLacksSong{name}});
  if (auto checked = check_session(*program, name, {}); !checked) return fail(checked.error());
  Reload reload{std::make_shared<const Content>(std::move(program)), in, kNever, 0.0f};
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

std::vector<SessionError> Session::take_refused() { return std::exchange(state_->refused, {}); }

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
