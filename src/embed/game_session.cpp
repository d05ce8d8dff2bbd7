#include "src/embed/game_session.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "src/live/session_error.hpp"
#include "src/live/session_script.hpp"
#include "src/song/frames.hpp"
#include "src/track/parse_error.hpp"

namespace melodrome::embed {

namespace {

/// Frames per block at the session's rate when no resampler sets them.
constexpr std::size_t kEngineBlock = Resampler::kBlockFrames;
/// Steps while no song plays (a bridge): bars and beats wait for the next song.
constexpr std::size_t kBridgeStep = 256;

/// The word after `prefix` in `text`, up to the next space.
std::string word_after(std::string_view text, std::string_view prefix) {
  const std::string_view rest = text.substr(prefix.size());
  return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace

GameSession::GameSession(const track::SongProgram& program, const GameOptions& options)
    : program_(program),
      options_(options),
      probing_((options.events & (kMarker | kBar | kBeat)) != 0),
      pool_(options.threads) {}

GameSession::~GameSession() = default;

std::expected<std::unique_ptr<GameSession>, OpenFailure> GameSession::open(const track::SongProgram& program,
                                                                           const GameOptions& options) {
  std::unique_ptr<GameSession> game(new GameSession(program, options));
  const track::TrackSections& sections = program.document.sections;
  live::Script script;
  if (options.script) {
    auto parsed = live::parse_script(*options.script, sections);
    if (!parsed) return std::unexpected(OpenFailure{OpenFailure::Kind::Script, track::message(parsed.error())});
    script = std::move(*parsed);
  }
  // The options hold over the script's own lines, as the player's arguments do.
  live::SessionSetup setup;
  setup.song = !options.song.empty() ? options.song : script.song ? *script.song : program.entry;
  setup.seed = options.seed_given || !script.seed ? options.seed : *script.seed;
  setup.profile = options.profile;
  setup.commands = script.commands;
  const std::optional<std::string> start = options.start ? options.start : script.start;
  if (start) setup.start = live::start_position(*start);
  game->header_ = live::Script{setup.seed, setup.song, start, {}, {}};
  // The trace is how events are heard; without events or a trace it costs nothing.
  if (options.events != 0 || options.trace) {
    GameSession* self = game.get();
    setup.trace = [self](const live::TraceEvent& event) {
      if (self->options_.events != 0) self->on_trace(event);
      if (self->options_.trace) self->options_.trace(live::trace_line(event));
    };
  }
  if (auto checked = live::check_session(program, setup.song, setup.commands, true); !checked) {
    return std::unexpected(OpenFailure{OpenFailure::Kind::Session, live::message(checked.error())});
  }
  if (options.script) {
    if (auto reached = live::check_script_reach(script, sections, setup.song); !reached) {
      return std::unexpected(OpenFailure{OpenFailure::Kind::Script, track::message(reached.error())});
    }
  }
  auto session = live::Session::open(program, std::move(setup), game->pool_);
  if (!session) return std::unexpected(OpenFailure{OpenFailure::Kind::Session, live::message(session.error())});
  game->session_.emplace(std::move(*session));
  if (options.rate != song::kSampleRate) {
    auto resampler = Resampler::make(options.rate);
    if (!resampler) return std::unexpected(OpenFailure{OpenFailure::Kind::Machine, std::move(resampler.error())});
    game->resampler_.emplace(std::move(*resampler));
  }
  game->engine_block_.resize(2 * kEngineBlock);
  game->publish(true, 0);
  if (options.ahead_frames > 0) {
    const std::size_t block = game->resampler_ ? static_cast<std::size_t>(std::ceil(static_cast<double>(kEngineBlock) *
                                                                                    options.rate / song::kSampleRate)) +
                                                     64
                                               : kEngineBlock;
    game->ring_ = std::make_unique<live::FrameRing>(options.ahead_frames + 2 * block);
    // The first frames are there before the game's callback asks.
    game->run({});
    game->thread_ = std::jthread([g = game.get()](std::stop_token stop) {
      // Nothing may leave the thread: a failure ends the music, which the
      // game hears as the end.
      try {
        g->run(std::move(stop));
      } catch (...) {
        g->thread_failed_.store(true);
        g->ring_->finish();
      }
    });
  }
  return game;
}

void GameSession::on_trace(const live::TraceEvent& event) {
  const std::string_view what = event.what;
  if (what.starts_with("entered ")) {
    ++instance_;
    add_event(kSong, event.frame, event.song, event.beat, event.beats_per_bar, "");
    const std::size_t at = what.rfind(" at beat ");
    if (!probing_ || at == std::string_view::npos) return;
    const std::string_view skip = what.substr(at + 9, what.find(' ', at + 9) - (at + 9));
    float entry = 0.0f;
    std::from_chars(skip.data(), skip.data() + skip.size(), entry);
    // The grid is watched in the song entered from its entry, not from the
    // end of the step that entered it.
    watched_instance_ = instance_;
    watched_beat_ = event.beat;
    watched_marker_.clear();
    // A marker on the entry beat sounds there.
    if (const song::Song* song = program_.document.sections.songs.find(event.song)) {
      for (const song::Marker& marker : song->markers) {
        if (marker.beat != entry) continue;
        watched_marker_ = marker.name;
        add_event(kMarker, event.frame, event.song, event.beat, event.beats_per_bar, marker.name);
      }
    }
    // An entry on a whole beat sounds that beat (in place of the old song's).
    if (static_cast<float>(event.beat) == entry) {
      std::erase_if(new_events_,
                    [&](const GameEvent& e) { return (e.kind == kBar || e.kind == kBeat) && e.frame == event.frame; });
      if (event.beat % event.beats_per_bar == 0) {
        add_event(kBar, event.frame, event.song, event.beat, event.beats_per_bar, "");
      }
      add_event(kBeat, event.frame, event.song, event.beat, event.beats_per_bar, "");
    }
  } else if (const std::size_t at = what.find(": jump to "); at != std::string_view::npos) {
    const std::string_view rest = what.substr(at + 10);
    const std::size_t taken = rest.find(" taken");
    if (taken != std::string_view::npos && !rest.substr(0, taken).ends_with(" not")) {
      add_event(kJump, event.frame, event.song, event.beat, event.beats_per_bar, std::string(rest.substr(0, taken)));
    }
  } else if (what.starts_with("jump ")) {
    add_event(kJump, event.frame, event.song, event.beat, event.beats_per_bar, word_after(what, "jump "));
  } else if (what == "subtitle cleared") {
    add_event(kSubtitle, event.frame, event.song, event.beat, event.beats_per_bar, "");
  } else if (what.starts_with("subtitle \"") && what.ends_with('"')) {
    add_event(kSubtitle, event.frame, event.song, event.beat, event.beats_per_bar,
              std::string(what.substr(10, what.size() - 11)));
  } else if (what.starts_with("stinger ")) {
    add_event(kStinger, event.frame, event.song, event.beat, event.beats_per_bar, word_after(what, "stinger "));
  } else if (what == "end") {
    add_event(kEnd, event.frame, event.song, event.beat, event.beats_per_bar, "");
  }
}

void GameSession::add_event(std::uint32_t kind, std::uint64_t engine_frame, std::string song, std::int64_t beat,
                            std::uint32_t beats_per_bar, std::string text) {
  if ((options_.events & kind) == 0) return;
  const std::int64_t bar_beats = std::max<std::int64_t>(1, beats_per_bar);
  const std::int64_t bar = beat >= 0 ? beat / bar_beats : (beat - bar_beats + 1) / bar_beats;
  GameEvent event;
  event.kind = kind;
  // Other rates count the same instant in their own frames, rounded down.
  event.frame = engine_frame * options_.rate / song::kSampleRate;
  event.engine_frame = engine_frame;
  event.song = std::move(song);
  event.bar = static_cast<std::int32_t>(bar + 1);
  event.beat = static_cast<std::int32_t>(beat - bar * bar_beats + 1);
  event.text = std::move(text);
  new_events_.push_back(std::move(event));
}

void GameSession::watch_grid() {
  const live::Status status = session_->status();
  if (status.song.empty()) return;
  const auto whole = static_cast<std::int64_t>(std::floor(status.beat));
  if (watched_instance_ != instance_) {
    // A song entered between two whole beats sounds none at its entry.
    watched_instance_ = instance_;
    watched_beat_ = static_cast<float>(whole) == status.beat ? whole - 1 : whole;
    watched_marker_.clear();
  }
  const std::uint64_t frame = session_->position();
  if (!status.marker.empty() && status.marker != watched_marker_) {
    watched_marker_ = status.marker;
    add_event(kMarker, frame, status.song, whole, status.beats_per_bar, status.marker);
  }
  if (whole > watched_beat_) {
    watched_beat_ = whole;
    if (whole % std::max<std::int64_t>(1, status.beats_per_bar) == 0) {
      add_event(kBar, frame, status.song, whole, status.beats_per_bar, "");
    }
    add_event(kBeat, frame, status.song, whole, status.beats_per_bar, "");
  }
}

std::size_t GameSession::frames_to_next_point() const {
  const live::Status status = session_->status();
  if (status.song.empty() || !(status.bpm > 0.0f)) return kBridgeStep;
  double target = std::floor(static_cast<double>(status.beat)) + 1.0;
  if ((options_.events & kMarker) != 0) {
    if (const song::Song* song = program_.document.sections.songs.find(status.song)) {
      for (const song::Marker& marker : song->markers) {
        if (marker.beat > status.beat) target = std::min(target, static_cast<double>(marker.beat));
      }
    }
  }
  const double frames = (target - static_cast<double>(status.beat)) * 60.0 / static_cast<double>(status.bpm) *
                        static_cast<double>(song::kSampleRate);
  // Closes in on the point from before it, so that its first frame is found
  // exactly whatever the closed form's rounding.
  if (frames > 64.0) return static_cast<std::size_t>(frames - frames / 16.0 - 2.0);
  if (frames > 4.0) return static_cast<std::size_t>(frames / 2.0);
  return 1;
}

std::size_t GameSession::render_engine(std::span<float> out) {
  const std::size_t frames = out.size() / 2;
  std::size_t done = 0;
  while (done < frames && !ended_) {
    std::size_t step = frames - done;
    const std::size_t seen = new_events_.size();
    if (probing_) {
      watch_grid();
      step = std::min(step, frames_to_next_point());
      // A song is entered only where something scheduled applies. A step
      // ends there and the next is one frame long, so that the grid is
      // watched in the song entered from its first frames.
      const std::uint64_t position = session_->position();
      if (at_entry_) step = 1;
      const std::uint64_t entry = session_->next_entry();
      if (entry - position < step) step = static_cast<std::size_t>(entry - position);
      at_entry_ = position + step == entry;
    }
    const std::size_t watched = new_events_.size();
    const auto made = session_->render(out.subspan(2 * done, 2 * step));
    // A beat or marker at the frame where the output ends is never heard.
    if (!made || *made == 0) {
      new_events_.erase(new_events_.begin() + static_cast<std::ptrdiff_t>(seen),
                        new_events_.begin() + static_cast<std::ptrdiff_t>(watched));
    }
    if (!made) {
      // The session has failed: it ends here, as the game hears it.
      ended_ = true;
      add_event(kEnd, session_->position(), "", 0, 4, "");
      break;
    }
    done += *made;
    if (*made < step) ended_ = true;
  }
  return done;
}

bool GameSession::produce() {
  if (!resampler_) {
    const std::size_t made = render_engine(engine_block_);
    produced_.insert(produced_.end(), engine_block_.begin(),
                     engine_block_.begin() + static_cast<std::ptrdiff_t>(2 * made));
    return made > 0;
  }
  if (flushed_) return false;
  const std::size_t made = ended_ ? 0 : render_engine(engine_block_);
  resampler_->convert(std::span<const float>(engine_block_).first(2 * made), produced_);
  if (made == 0) flushed_ = true;
  return true;
}

void GameSession::take_commands(bool wait) {
  {
    std::unique_lock lock(mutex_, std::defer_lock);
    // The audio thread never waits: a command that finds the lock taken
    // is stamped at the next block.
    if (wait) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return;
    }
    taken_.swap(inbox_);
  }
  for (live::TimedCommand& command : taken_) {
    command.frame = session_->position();
    // Commands were read against the program already; after a stop or the
    // end they have no effect, which is what the session answers too.
    (void)session_->add_command(std::move(command));
  }
  taken_.clear();
}

void GameSession::publish(bool wait, std::uint64_t out_frame) {
  Published published{out_frame, {}, {}};
  const live::Status status = session_->status();
  published.position.frame = out_frame;
  published.position.song = status.song;
  const std::int64_t bar_beats = std::max<std::int64_t>(1, status.beats_per_bar);
  const auto whole = static_cast<std::int64_t>(std::floor(status.beat));
  const std::int64_t bar = whole >= 0 ? whole / bar_beats : (whole - bar_beats + 1) / bar_beats;
  published.position.bar = static_cast<std::int32_t>(bar + 1);
  published.position.beat = static_cast<std::int32_t>(whole - bar * bar_beats + 1);
  published.position.bpm = status.bpm;
  // Ended once the game has had every frame, the resampler's last included.
  published.position.ended = ended_ && (!resampler_ || (flushed_ && produced_at_ == produced_.size()));
  published.parameters = session_->parameters();

  std::unique_lock lock(mutex_, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;  // events wait for the next block
  }
  // An event at the first frame not rendered may still give way to what
  // happens there (a song entered on a bar line takes that bar): it waits.
  const std::uint64_t rendered = ended_ ? std::numeric_limits<std::uint64_t>::max() : session_->position();
  const auto waiting = std::stable_partition(new_events_.begin(), new_events_.end(),
                                             [&](const GameEvent& e) { return e.engine_frame < rendered; });
  for (auto e = new_events_.begin(); e != waiting; ++e) events_.push_back(std::move(*e));
  new_events_.erase(new_events_.begin(), waiting);
  // Commands are only ever added: a longer list is a newer one.
  if (session_->commands().size() != log_.size()) log_ = session_->commands();
  cues_ = session_->cues();
  if (!ring_) published_.clear();
  published_.push_back(std::move(published));
  const std::uint64_t played = ring_ ? ring_->played() : out_frame;
  while (published_.size() > 1 && published_[1].frame <= played) published_.pop_front();
}

std::size_t GameSession::render(std::span<float> out) {
  const std::size_t frames = out.size() / 2;
  std::size_t done = 0;
  if (!resampler_) {
    // The engine's own frames: commands land at the exact frame they arrive.
    take_commands(false);
    done = render_engine(out);
  } else {
    while (done < frames) {
      const std::size_t held = (produced_.size() - produced_at_) / 2;
      if (held == 0) {
        produced_.clear();
        produced_at_ = 0;
        take_commands(false);
        if (!produce()) break;
        continue;
      }
      const std::size_t take = std::min(held, frames - done);
      std::copy_n(produced_.begin() + static_cast<std::ptrdiff_t>(produced_at_), 2 * take,
                  out.begin() + static_cast<std::ptrdiff_t>(2 * done));
      produced_at_ += 2 * take;
      done += take;
    }
  }
  out_frames_ += done;
  publish(false, out_frames_);
  return done;
}

void GameSession::run(std::stop_token stop) {
  // Keeps `ahead_frames` in the ring (at least one block), from this thread.
  const bool prefill = !stop.stop_possible();
  while (!stop.stop_requested()) {
    const std::uint64_t held = ring_->written() - ring_->played();
    if (held >= options_.ahead_frames) {
      if (prefill) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (produced_at_ == produced_.size()) {
      produced_.clear();
      produced_at_ = 0;
      take_commands(true);
      if (!produce()) {
        publish(true, out_frames_);
        ring_->finish();
        return;
      }
      publish(true, out_frames_ + (produced_.size() / 2));
    }
    const std::size_t take = std::min((produced_.size() - produced_at_) / 2, ring_->free_frames());
    ring_->write(std::span<const float>(produced_).subspan(produced_at_, 2 * take));
    produced_at_ += 2 * take;
    out_frames_ += take;
  }
}

std::size_t GameSession::read(std::span<float> out) noexcept {
  const std::uint64_t before = ring_->played();
  ring_->pull(out);
  return static_cast<std::size_t>(ring_->played() - before);
}

std::expected<void, std::string> GameSession::command(std::string_view text) {
  auto parsed = live::parse_command(text, program_.document.sections);
  if (!parsed) return std::unexpected(track::message(parsed.error()));
  std::lock_guard lock(mutex_);
  inbox_.push_back(std::move(*parsed));
  return {};
}

std::optional<GameEvent> GameSession::poll() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  GameEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

GamePosition GameSession::position() const {
  std::lock_guard lock(mutex_);
  if (!ring_) return published_.back().position;
  const std::uint64_t played = ring_->played();
  const Published* reached = &published_.front();
  for (const Published& p : published_) {
    if (p.frame <= played) reached = &p;
  }
  GamePosition position = reached->position;
  position.frame = played;
  position.ended = (reached->position.ended || thread_failed_.load()) && ring_->drained();
  return position;
}

std::string GameSession::log() const {
  live::Script script = header_;
  std::lock_guard lock(mutex_);
  script.commands = log_;
  return live::script_text(script);
}

std::string GameSession::subtitles() const {
  std::lock_guard lock(mutex_);
  return live::webvtt(cues_);
}

float GameSession::parameter(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : published_.back().parameters) {
    if (key == name) return value;
  }
  return 0.0f;
}

}  // namespace melodrome::embed
