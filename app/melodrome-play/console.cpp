#include "app/melodrome-play/console.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/common/program.hpp"
#include "src/text/platform.hpp"
#include "src/text/replacing_file.hpp"
#include "src/text/text.hpp"
#include "src/song/frames.hpp"
#include "src/live/engine.hpp"
#include "src/live/session_script.hpp"

namespace melodrome::app {

namespace fs = std::filesystem;

DocumentFiles::Stamp DocumentFiles::stamp_of(const fs::path& file) {
  std::error_code error;
  const auto time = fs::last_write_time(file, error);
  if (error) return {};
  const auto size = fs::file_size(file, error);
  return error ? Stamp{} : Stamp{time, size};
}

void DocumentFiles::add(fs::path file) {
  const Stamp stamp = stamp_of(file);
  seen_.emplace_back(std::move(file), stamp);
}

bool DocumentFiles::changed() {
  bool any = false;
  for (auto& [file, stamp] : seen_) {
    const Stamp now = stamp_of(file);
    if (now != stamp) {
      stamp = now;
      any = true;
    }
  }
  return any;
}

std::expected<std::unique_ptr<const track::SongProgram>, std::string> load_program(const std::string& input,
                                                                                   DocumentFiles& files) {
  // The document is stamped before it is read and each import as it is
  // read, so an edit saved while loading is seen as a change.
  files = {};
  files.add(fs::path(input));
  bool entry = true;
  track::LoadWatcher watcher;
  watcher.loaded = [&](const fs::path& path, std::string_view, const track::TrackDocument&) {
    if (!std::exchange(entry, false)) files.add(path);
  };
  // An import that cannot be read now may be written later.
  watcher.unreadable = [&](const fs::path& path, const track::ParseError&) { files.add(path); };
  auto program = track::SongProgram::load(fs::path(input), watcher);
  if (!program) return std::unexpected(fmt::format("Loading {}: {}", input, text::message(program.error())));
  return std::make_unique<const track::SongProgram>(std::move(*program));
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr auto kWatchEvery = std::chrono::milliseconds(250);
/// How long a device may ask for nothing before it counts as gone.
constexpr auto kDeviceSilence = std::chrono::seconds(2);

constexpr std::string_view kKeys =
    "keys: space pause/play, q quit, 1-9 snapshot, a-g stinger, m markers, p parameters, s snapshots, ? keys,\n"
    "      : a command (set <param> <value> [fade <d>] [at <q>], snapshot <name> [fade <d>] [at <q>],\n"
    "        jump <song> [at <q>], stinger <motif> <sound> [at <q>], stop [at <q>]); Enter runs it, Esc drops it";

/// The keys that play the song's stingers, in the order the song declares them.
constexpr std::string_view kStingerKeys = "abcdefg";

/// "1:05.3": minutes, seconds and tenths.
std::string clock_text(std::uint64_t frame) {
  const std::uint64_t tenths = frame * 10 / song::kSampleRate;
  return fmt::format("{}:{:02}.{}", tenths / 600, tenths / 10 % 60, tenths % 10);
}

/// The status line, as wide as the terminal allows.
std::string status_text(const live::EngineStatus& now, const std::optional<std::string>& problem) {
  const live::Status& s = now.session;
  std::string text;
  if (problem) text += *problem + " | ";
  if (now.paused) text += "paused | ";
  if (s.song.empty()) {
    text += "(bridge)";
  } else {
    const auto beat = static_cast<std::int64_t>(std::floor(s.beat));
    const std::int64_t bar_beats = std::max<std::int64_t>(1, s.beats_per_bar);
    text += fmt::format("{} {}.{}", s.song, beat / bar_beats + 1, beat % bar_beats + 1);
  }
  text += fmt::format(" {} {:.1f} bpm", clock_text(now.frame), s.bpm);
  if (!s.marker.empty()) text += " | at " + s.marker;
  for (const std::string& pending : s.pending) text += " | next: " + pending;
  if (!s.changed.empty()) {
    text += " |";
    for (const auto& [name, value] : s.changed) text += fmt::format(" {}={}", name, live::status_value(value));
  }
  if (!s.subtitle.empty()) text += " | \u201c" + s.subtitle + "\u201d";
  text += fmt::format(" | dropouts {}", now.dropouts);
  return text;
}

/// `text` cut to `columns` characters, counting UTF-8 sequences as one.
std::string fit(const std::string& text, int columns) {
  std::size_t at = 0;
  for (int seen = 0; at < text.size() && seen < columns; ++seen) at += text::decode_utf8(text, at).length;
  return text.substr(0, at);
}

/// Where the last character of `text` starts.
std::size_t last_character(const std::string& text) {
  std::size_t at = 0;
  std::size_t last = 0;
  while (at < text.size()) {
    last = at;
    at += text::decode_utf8(text, at).length;
  }
  return last;
}

class Console {
 public:
  Console(const PlayRequest& request, live::Engine& player, const live::FrameRing& ring,
          std::unique_ptr<const track::SongProgram> program, DocumentFiles files, std::string first_song,
          std::vector<live::TimedCommand> commands)
      : request_(request),
        player_(player),
        ring_(ring),
        keyboard_(text::stdin_is_terminal()),
        status_line_(text::stderr_is_terminal()),
        first_(std::move(program)),
        watch_(std::move(files)),
        first_song_(std::move(first_song)),
        commands_(std::move(commands)) {}

  /// Trace lines come from the engine thread; they are printed above the
  /// status line by this one.
  void trace(std::string line) {
    std::scoped_lock lock(trace_mutex_);
    traced_.push_back(std::move(line));
  }

  void run() {
    std::optional<text::KeyboardMode> keys;
    if (keyboard_) keys.emplace();
    bool input_open = true;
    Clock::time_point watched = Clock::now();
    std::uint64_t heartbeat = ring_.requests();
    Clock::time_point beat_seen = Clock::now();
    while (!quit_ && !text::interrupted() && !player_.finished()) {
      // A device that stops asking for frames while it plays has gone away.
      if (const std::uint64_t now = ring_.requests(); now != heartbeat || ring_.paused()) {
        heartbeat = now;
        beat_seen = Clock::now();
      } else if (Clock::now() - beat_seen > kDeviceSilence) {
        device_lost_ = true;
        break;
      }
      if (input_open) {
        const auto input = text::read_input(kRedraw);
        if (!input) {
          // The end of the commands is not the end of the music.
          input_open = false;
          if (!pending_line_.empty()) line(std::exchange(pending_line_, {}));
        } else {
          for (const char c : *input) keyboard_ ? key(c) : text(c);
        }
      } else {
        std::this_thread::sleep_for(kRedraw);
      }
      if (request_.watch && Clock::now() - watched >= kWatchEvery) {
        watched = Clock::now();
        if (watch_.changed()) reload();
      }
      print_traced();
      draw();
    }
    print_traced();
    erase();
  }

  /// The device stopped asking for frames.
  bool device_lost() const { return device_lost_; }

  /// Prints the trace lines that came and the commands refused, above the status line.
  void print_traced() {
    std::vector<std::string> lines;
    {
      std::scoped_lock lock(trace_mutex_);
      lines.swap(traced_);
    }
    for (const std::string& line : lines) say(line);
    for (const std::string& refused : player_.take_refused()) say("melodrome-play: " + refused);
  }

  /// Prints `text` above the status line.
  void say(const std::string& text) {
    erase();
    if (!print_err(text)) text::interrupt();
  }

 private:
  /// The newest document: what commands are read against. The session
  /// checks them again against what it plays at their frame.
  const track::SongProgram& program() const { return newest_ ? *newest_ : *first_; }

  void key(char c) {
    if (prompt_) {
      if (c == '\n' || c == '\r') {
        const std::string typed = std::exchange(*prompt_, {});
        prompt_.reset();
        if (!text::trim(typed).empty()) command(typed, "");
      } else if (c == 27) {
        prompt_.reset();
      } else if (c == 127 || c == 8) {
        // One character back, a whole UTF-8 sequence.
        prompt_->erase(last_character(*prompt_));
      } else if (static_cast<unsigned char>(c) >= 32) {
        prompt_->push_back(c);
      }
      return;
    }
    switch (c) {
      case ' ':
        player_.pause(!player_.status().paused);
        return;
      case 'q':
      case 'Q':
        quit_ = true;
        return;
      case ':':
        prompt_.emplace();
        return;
      case 'm':
        list_markers();
        return;
      case 'p':
        list_parameters();
        return;
      case 's':
        list_snapshots();
        return;
      case '?':
      case 'h':
        say(std::string(kKeys) + "\n" + stingers_text());
        return;
      default:
        break;
    }
    if (const std::size_t index = kStingerKeys.find(c); index != std::string_view::npos) {
      play_stinger(c, index);
      return;
    }
    if (c >= '1' && c <= '9') {
      const auto names = snapshot_names();
      const auto index = static_cast<std::size_t>(c - '1');
      if (index < names.size()) {
        player_.command(live::SnapshotCommand{names[index], std::nullopt}, live::Quantise{});
      } else {
        say(fmt::format("no snapshot {} (the document has {})", c, names.size()));
      }
    }
  }

  /// Standard input that is not a keyboard: a command per line.
  void text(char c) {
    if (c != '\n') {
      pending_line_.push_back(c);
      return;
    }
    line(std::exchange(pending_line_, {}));
  }

  void line(std::string text) {
    ++line_number_;
    if (const std::size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
    const std::string_view command_text = text::trim(text);
    if (command_text.empty()) return;
    if (command_text == "quit") {
      quit_ = true;
      return;
    }
    command(std::string(command_text), fmt::format("input line {}: ", line_number_));
  }

  void command(const std::string& text, const std::string& place) {
    const track::TrackSections& sections = program().document.sections;
    auto parsed = live::parse_command(text, sections);
    // A name no song the session can reach holds is refused, as a script's would be.
    const auto reached = [&]() -> track::Parsed<void> {
      if (!parsed) return text::fail(parsed.error());
      return live::check_reach(*parsed, sections, live::reachable_songs(sections, first_song_, commands_), 0);
    }();
    if (!reached) {
      say(fmt::format("melodrome-play: {}{}", place, track::message(reached.error())));
      return;
    }
    commands_.push_back(*parsed);
    player_.command(std::move(parsed->command), std::move(parsed->at));
  }

  std::vector<std::string> snapshot_names() const {
    std::vector<std::string> names;
    for (const auto& entry : program().document.sections.snapshots.entries) {
      if (std::find(names.begin(), names.end(), entry.name) == names.end()) names.push_back(entry.name);
    }
    return names;
  }

  const song::Song* current_song() const {
    const std::string name = player_.status().session.song;
    return name.empty() ? nullptr : program().document.sections.songs.find(name);
  }

  /// "stingers: a arp pluck, b hit drum": the song's own, with their keys.
  std::string stingers_text() const {
    const song::Song* song = current_song();
    if (!song || song->stingers.empty()) return "stingers: none in this song";
    std::string text = "stingers:";
    for (std::size_t i = 0; i < song->stingers.size(); ++i) {
      const song::Stinger& stinger = song->stingers[i];
      text += fmt::format("{}{}{} {}", i == 0 ? " " : ", ",
                          i < kStingerKeys.size() ? std::string(1, kStingerKeys[i]) + " " : "", stinger.motif,
                          stinger.sound);
    }
    return text;
  }

  /// A stinger key plays as the typed command would, checked the same way.
  void play_stinger(char key, std::size_t index) {
    const song::Song* song = current_song();
    const std::size_t count = song ? song->stingers.size() : 0;
    if (index >= count) {
      say(fmt::format("no stinger {} (this song has {})", key, count));
      return;
    }
    const song::Stinger& stinger = song->stingers[index];
    command(fmt::format("stinger {} {}", stinger.motif, stinger.sound), "");
  }

  void list_markers() {
    const song::Song* song = current_song();
    if (!song || song->markers.empty()) {
      say("markers: none in this song");
      return;
    }
    std::string text = "markers:";
    for (const song::Marker& marker : song->markers) text += fmt::format(" {} (beat {})", marker.name, marker.beat);
    say(text);
  }

  void list_parameters() {
    const auto values = player_.parameters();
    if (values.empty()) {
      say("parameters: none");
      return;
    }
    std::string text = "parameters:";
    for (const auto& [name, value] : values) text += fmt::format(" {}={}", name, value);
    say(text);
  }

  void list_snapshots() {
    const auto names = snapshot_names();
    if (names.empty()) {
      say("snapshots: none");
      return;
    }
    std::string text = "snapshots:";
    for (std::size_t i = 0; i < names.size(); ++i) {
      text += i < 9 ? fmt::format(" {} {}", i + 1, names[i]) : fmt::format(" {}", names[i]);
    }
    say(text);
  }

  void reload() {
    auto loaded = load_program(request_.input, watch_);
    if (!loaded) {
      if (load_problem_ != loaded.error()) say(loaded.error());
      load_problem_ = loaded.error();
      return;
    }
    load_problem_.reset();
    // The session keeps older documents while their notes sound; this one
    // is let go with the next reload.
    newest_ = std::shared_ptr<const track::SongProgram>(std::move(*loaded));
    player_.reload(newest_);
    say(fmt::format("Reloaded {}: it plays from the next bar", request_.input));
  }

  void draw() {
    if (!status_line_) return;
    const int columns = text::terminal_columns() - 1;
    std::string line;
    if (prompt_) {
      line = fit(":" + *prompt_, columns);
    } else {
      std::optional<std::string> problem = load_problem_;
      if (!problem) problem = player_.problem();
      line = fit(status_text(player_.status(), problem), columns);
    }
    std::fputs(("\r\x1b[K" + line).c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
  }

  void erase() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }

  const PlayRequest& request_;
  live::Engine& player_;
  const live::FrameRing& ring_;
  bool keyboard_;
  bool status_line_;
  bool drawn_ = false;
  bool quit_ = false;
  bool device_lost_ = false;
  std::optional<std::string> prompt_;
  std::string pending_line_;
  std::size_t line_number_ = 0;
  std::optional<std::string> load_problem_;
  /// The session was opened with it and plays from it for its whole life.
  std::unique_ptr<const track::SongProgram> first_;
  std::shared_ptr<const track::SongProgram> newest_;  ///< the last reloaded
  DocumentFiles watch_;
  /// The session's first song and the commands it was given, which decide
  /// the songs a typed command's names are looked up in.
  std::string first_song_;
  std::vector<live::TimedCommand> commands_;
  std::mutex trace_mutex_;
  std::vector<std::string> traced_;
};

}  // namespace

bool write_text(const std::string& path, const std::string& text) {
  if (text::write_whole_file(fs::path(path), text)) return true;
  print_err(fmt::format("Writing {}: cannot write the file", path));
  return false;
}

int play(const PlayRequest& request, std::unique_ptr<const track::SongProgram> program, DocumentFiles files,
         live::SessionSetup setup) {
  const auto failed = [&](const std::string& reason) {
    print_err(fmt::format("Playing {}: {}", request.input, reason));
    return 1;
  };
  const live::Script header{setup.seed, setup.song, request.start, {}, {}};
  const std::string first_song = setup.song;
  std::vector<live::TimedCommand> scripted = setup.commands;
  // About a second and a half of frames: far more than the engine keeps ahead.
  live::FrameRing ring(1 << 16);
  auto output = device::open_device_output(request.output, ring);
  if (!output) return failed(device::message(output.error()));
  render::WorkerPool pool;
  std::optional<fs::path> record;
  if (request.record) record = fs::path(*request.record);
  // The trace reaches the terminal through the console, which owns the status line.
  Console* console_ready = nullptr;
  std::mutex early_mutex;
  std::vector<std::string> early;
  if (setup.trace) {
    setup.trace = [&](const live::TraceEvent& event) {
      std::scoped_lock lock(early_mutex);
      if (console_ready) {
        console_ready->trace(live::trace_line(event));
      } else {
        early.push_back(live::trace_line(event));
      }
    };
  }
  auto player = live::Engine::start(*program, std::move(setup), ring, pool, record);
  if (!player) return failed(player.error());
  text::catch_interrupts();
  if (auto started = (*output)->start(); !started) {
    (*player)->stop();
    return failed(device::message(started.error()));
  }
  print_err(fmt::format("Playing {} on {} (output latency {:.0f} ms){}", request.input, (*output)->name(),
                        1000.0 * (*output)->latency_seconds(), text::stdin_is_terminal() ? "; ? lists the keys" : ""));
  Console console(request, **player, ring, std::move(program), std::move(files), first_song, std::move(scripted));
  {
    std::scoped_lock lock(early_mutex);
    for (std::string& line : early) console.trace(std::move(line));
    console_ready = &console;
  }
  console.run();
  if (console.device_lost()) {
    (*output)->abandon();
  } else {
    (*output)->stop();
  }
  const auto failure = (*player)->stop();
  console.print_traced();
  bool written = true;
  if (request.log) {
    live::Script log = header;
    log.commands = (*player)->commands();
    written = write_text(*request.log, live::script_text(log)) && written;
  }
  if (request.subtitles) written = write_text(*request.subtitles, live::webvtt((*player)->cues())) && written;
  if (failure) return failed(*failure);
  if (console.device_lost()) {
    return failed(device::message(device::AudioDeviceFailed{(*output)->name(), "it stopped asking for sound"}));
  }
  const live::EngineStatus end = (*player)->status();
  print_err(fmt::format("Played {} ({}, {} dropouts)", request.input, clock_text(end.frame), end.dropouts));
  return written ? 0 : 1;
}

}  // namespace melodrome::app
