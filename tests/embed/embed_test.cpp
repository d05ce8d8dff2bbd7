// The game library against the player: at 44100 Hz a session gives the
// bytes `melodrome-play --render` writes, however the calls are cut and with
// commands at frames; its events come at the frames of `--trace`; other
// rates keep the music; a session kept ahead reads the same frames while
// other threads steer it.
#include <gtest/gtest.h>

#include <melodrome/melodrome.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using melodrome::test_files::read_bytes;
using melodrome::test_files::ScratchDir;
using melodrome::testing_cli::run_cli;

// SOURCE_DIR is defined for the build; the examples are read from the source tree in place.
const fs::path kExamples = fs::path(SOURCE_DIR) / "examples";

// Loads in the constructor and frees in the destructor. A failed load is a non-fatal expectation
// carrying the error text, and it leaves program null. read and user let the load go through a
// caller's file source, as Pack does.
struct Program {
  melodrome_program* program = nullptr;
  explicit Program(const fs::path& path, melodrome_read_fn read = nullptr, void* user = nullptr) {
    char* error = nullptr;
    EXPECT_EQ(melodrome_program_load(path.string().c_str(), read, user, &program, &error), MELODROME_OK)
        << (error ? error : "");
    melodrome_free_string(error);
  }
  ~Program() { melodrome_program_free(program); }
};

// Creates from a copy of the options and frees in the destructor. A failed create records the
// error text as a non-fatal expectation.
struct Session {
  melodrome_session* session = nullptr;
  Session(const Program& program, melodrome_session_options options) {
    char* error = nullptr;
    EXPECT_EQ(melodrome_session_create(program.program, &options, &session, &error), MELODROME_OK)
        << (error ? error : "");
    melodrome_free_string(error);
  }
  ~Session() { melodrome_session_free(session); }
};

// Starts from the library's defaults. Events 0 asks for no events, and the seed only counts with
// MELODROME_OPTION_SEED, as AScriptsSeedSongAndStartGiveWayToTheOptions shows.
melodrome_session_options options_at(std::uint32_t rate, std::uint32_t seed = 0, std::uint32_t events = 0) {
  melodrome_session_options options;
  melodrome_session_options_init(&options);
  options.sample_rate = rate;
  options.seed = seed;
  options.events = events;
  return options;
}

/// The samples of a WAV file the player wrote (32-bit float, after "data").
std::vector<float> wav_samples(const fs::path& path) {
  const auto bytes = read_bytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t data = text.find("data");
  if (data == std::string::npos) return {};
  // The 8 bytes from the first "data" are its tag and the chunk size. Everything after them to the
  // end of the file is read as floats in host byte order, and any trailing partial float is
  // dropped.
  std::vector<float> samples((bytes.size() - data - 8) / 4);
  std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 4);
  return samples;
}

/// Commands by the frame before which they are sent.
using Commands = std::multimap<std::uint64_t, std::string>;

/// Every frame of a session, rendered in calls of `cut` frames (at most up
/// to `limit` frames), with `commands` sent when their frame is reached.
std::vector<float> render_all(melodrome_session* session, std::size_t cut, const Commands& commands = {},
                              std::size_t limit = SIZE_MAX) {
  // Before each call, every command whose frame has been reached is sent. The call is then
  // shortened to stop at the next command's frame or at limit. For example, with cut 4096 at frame
  // 217088 and the next command at 220500, want is 3412, so the command goes out exactly at
  // 220500.
  std::vector<float> out;
  std::vector<float> block(2 * cut);
  auto next = commands.begin();
  std::uint64_t frame = 0;
  while (frame < limit) {
    // Commands sharing a frame keep the multimap's insertion order, so at frame 882000 the stinger
    // is sent before the snapshot.
    for (; next != commands.end() && next->first <= frame; ++next) {
      EXPECT_EQ(melodrome_session_command(session, next->second.c_str(), nullptr), MELODROME_OK) << next->second;
    }
    std::size_t want = std::min<std::uint64_t>(cut, limit - frame);
    if (next != commands.end()) want = std::min<std::uint64_t>(want, next->first - frame);
    const std::size_t made = melodrome_session_render(session, block.data(), want);
    // A render of 0 frames means the song has ended.
    if (made == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * made));
    frame += made;
  }
  return out;
}

/// The player's render of `document` (with a session script) and its trace.
struct PlayerRender {
  std::vector<float> samples;
  std::string trace;
  std::string output;  ///< the WAV file's path, gone once rendered
};

// Runs the player from a scratch directory with --render and --trace plus the extra arguments. The
// trace is what it wrote to standard error, and the samples come from its WAV.
PlayerRender player_render(const fs::path& document, const std::vector<std::string>& extra) {
  const ScratchDir dir;
  std::vector<std::string> args{document.string(), "--render", (dir.path() / "out.wav").string(), "--trace"};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = run_cli(args, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  return {wav_samples(dir.path() / "out.wav"), run.err, (dir.path() / "out.wav").string()};
}

// The frames are at 44100 Hz: 220500 is 5 s, 573300 is 13 s, 882000 is 20 s and 1587600 is 36 s.
// Two commands share frame 882000.
const Commands kRuinsCommands{
    {0, "set intensity 0.2"},      {220500, "snapshot alert fade 2s"},       {573300, "set pace 140 at bar"},
    {882000, "stinger arp pluck"}, {882000, "snapshot calm fade 2b at bar"}, {1587600, "stop at bar"}};

TEST(GameLibrary, WithoutCommandsItIsThePlayersRenderHoweverCallsAreCut) {
  for (const char* name : {"first_light.track", "woodshop.track"}) {
    const PlayerRender player = player_render(kExamples / name, {});
    const Program program(kExamples / name);
    for (const std::size_t cut : {1, 37, 512, 4096}) {
      // Calls of one frame are slow: the first two seconds show them.
      const std::size_t limit = cut == 1 ? 88200 : SIZE_MAX;
      const Session session(program, options_at(44100));
      const std::vector<float> ours = render_all(session.session, cut, {}, limit);
      // For cut 1 this is 2 × 88200 floats. Otherwise 2 * SIZE_MAX wraps around to SIZE_MAX − 1,
      // which is above any file's size, so the whole render is compared.
      const std::size_t floats = std::min(player.samples.size(), 2 * limit);
      ASSERT_EQ(ours.size(), floats) << name << " in calls of " << cut;
      // Compared bit by bit, so 0.0 against -0.0 counts as a difference.
      EXPECT_TRUE(std::equal(ours.begin(), ours.end(), player.samples.begin(),
                             [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }))
          << name << " in calls of " << cut;
    }
  }
}

TEST(GameLibrary, CommandsSentAtFramesAreItsLogAndThePlayerRendersTheLogToItsSamples) {
  // A command is stamped with the first frame not rendered. The exact
  // profile renders what it hands out, so the log holds the frames the
  // commands were sent at, which is the session's script; the studio
  // profile's limiter looks 71 frames ahead, so a command sent after the
  // first frame is stamped 71 frames later.
  const struct {
    melodrome_profile profile;
    const char* option;
    std::uint64_t ahead;
  } kProfiles[] = {{MELODROME_PROFILE_EXACT, "exact", 0}, {MELODROME_PROFILE_STUDIO, "studio", 71}};
  const Program program(kExamples / "ruins.track");
  for (const auto& [profile, option, ahead] : kProfiles) {
    std::string expected_log = "seed 3\nsong explore\n";
    for (const auto& [frame, command] : kRuinsCommands) {
      // Commands at frame 0 are stamped 0 under both profiles, and the rest move by ahead. Under
      // studio, for example, 220500 becomes 220571.
      expected_log += std::to_string(frame == 0 ? 0 : frame + ahead) + " " + command + "\n";
    }
    const ScratchDir dir;
    // The log the session should write is the script the player plays, so log and samples are
    // checked against each other.
    std::ofstream(dir.path() / "log.session") << expected_log;
    const PlayerRender player = player_render(
        kExamples / "ruins.track", {"--session", (dir.path() / "log.session").string(), "--profile", option});
    for (const std::size_t cut : {37, 4096}) {
      melodrome_session_options options = options_at(44100, 3);
      options.profile = profile;
      const Session session(program, options);
      const std::vector<float> ours = render_all(session.session, cut, kRuinsCommands);
      char* log = nullptr;
      ASSERT_EQ(melodrome_session_log(session.session, &log), MELODROME_OK);
      EXPECT_EQ(std::string(log), expected_log) << option << " in calls of " << cut;
      melodrome_free_string(log);
      ASSERT_EQ(ours.size(), player.samples.size()) << option << " in calls of " << cut;
      EXPECT_EQ(std::memcmp(ours.data(), player.samples.data(), ours.size() * sizeof(float)), 0)
          << option << " in calls of " << cut;
    }
  }
}

TEST(GameLibrary, AScriptPlaysAsThePlayersWithItsTraceAndSubtitles) {
  const ScratchDir dir;
  const PlayerRender player = player_render(
      kExamples / "ruins.track",
      {"--session", (kExamples / "ruins.session").string(), "--subtitles-out", (dir.path() / "player.vtt").string()});
  const Program program(kExamples / "ruins.track");
  const std::string script = melodrome::test_files::read_text(kExamples / "ruins.session");
  std::string traced;
  melodrome_session_options options = options_at(44100);
  options.script = script.c_str();
  // A lambda without captures converts to the plain function pointer the C field takes. trace_user
  // comes back to it as user.
  options.trace = [](void* user, const char* line) { *static_cast<std::string*>(user) += std::string(line) + "\n"; };
  options.trace_user = &traced;
  const Session session(program, options);
  const std::vector<float> ours = render_all(session.session, 4096);
  ASSERT_EQ(ours.size(), player.samples.size());
  EXPECT_EQ(std::memcmp(ours.data(), player.samples.data(), ours.size() * sizeof(float)), 0);
  // The player's standard error is its trace, then what it rendered.
  EXPECT_EQ(traced + "Rendered " + (kExamples / "ruins.track").string() + " \u2192 " +
                (fs::path(player.output)).string() + "\n",
            player.trace);
  // The session's subtitles must match the WebVTT file the player wrote for the same script.
  char* subtitles = nullptr;
  ASSERT_EQ(melodrome_session_subtitles(session.session, &subtitles), MELODROME_OK);
  EXPECT_EQ(std::string(subtitles), melodrome::test_files::read_text(dir.path() / "player.vtt"));
  melodrome_free_string(subtitles);
}

TEST(GameLibrary, AScriptsSeedSongAndStartGiveWayToTheOptions) {
  const Program program(kExamples / "ruins.track");
  const char* script = "seed 7\nsong combat\nstart turn\n";
  const struct {
    const char* song;
    const char* start;
    std::uint32_t seed;
    std::uint32_t flags;
    const char* header;
  } kCases[] = {
      {nullptr, nullptr, 0, 0, "seed 7\nsong combat\nstart turn\n"},
      {"explore", "halfway", 2, 0, "seed 7\nsong explore\nstart halfway\n"},
      {nullptr, nullptr, 0, MELODROME_OPTION_SEED, "seed 0\nsong combat\nstart turn\n"},
  };
  // The options' song and start replace the script's. The seed option replaces the script's seed 7
  // only when MELODROME_OPTION_SEED is set, so seed 2 without the flag still logs seed 7, while
  // the flag with seed 0 logs seed 0.
  for (const auto& c : kCases) {
    melodrome_session_options options = options_at(44100, c.seed);
    options.script = script;
    options.song = c.song;
    options.start = c.start;
    options.flags = c.flags;
    const Session session(program, options);
    char* log = nullptr;
    ASSERT_EQ(melodrome_session_log(session.session, &log), MELODROME_OK);
    EXPECT_EQ(std::string(log), c.header);
    melodrome_free_string(log);
  }
}

TEST(GameLibrary, AScriptThatDoesNotReadOrReachIsRefusedAsThePlayerRefusesIt) {
  const Program program(kExamples / "ruins.track");
  for (const char* script :
       {"0 set intensity 0.5\nsoon stop\n", "0 jump combat\n2s set dangr 1\n", "0 jump combat at marker halfwya\n"}) {
    const ScratchDir dir;
    std::ofstream(dir.path() / "s.session") << script;
    // The player runs in the scratch directory with the script under the relative name s.session,
    // so its message names the file as the expected prefix below does. --length 1s keeps the
    // render short in case it loads.
    const auto run =
        run_cli({(kExamples / "ruins.track").string(), "--session", "s.session", "--render", "o.wav", "--length", "1s"},
                dir.path());
    melodrome_session_options options = options_at(44100);
    options.script = script;
    melodrome_session* session = nullptr;
    char* error = nullptr;
    EXPECT_EQ(melodrome_session_create(program.program, &options, &session, &error), MELODROME_ERROR_SCRIPT) << script;
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ("Loading s.session: " + std::string(error ? error : "") + "\n", run.err) << script;
    melodrome_free_string(error);
  }
}

/// The events of a session as lines: "<frame> <kind> <song> <bar>.<beat> <text>".
std::string event_lines(melodrome_session* session) {
  static const std::map<std::uint32_t, std::string> kinds{
      {MELODROME_EVENT_SONG, "song"},       {MELODROME_EVENT_JUMP, "jump"}, {MELODROME_EVENT_MARKER, "marker"},
      {MELODROME_EVENT_BAR, "bar"},         {MELODROME_EVENT_BEAT, "beat"}, {MELODROME_EVENT_SUBTITLE, "subtitle"},
      {MELODROME_EVENT_STINGER, "stinger"}, {MELODROME_EVENT_END, "end"}};
  std::string lines;
  melodrome_event event;
  // Drains the queue. kinds.at throws on a kind outside the map, which fails the test.
  while (melodrome_session_poll_event(session, &event) == 1) {
    lines += std::to_string(event.frame) + " " + kinds.at(event.kind) + " " + event.song + " " +
             std::to_string(event.bar) + "." + std::to_string(event.beat) + " " + event.text + "\n";
  }
  return lines;
}

TEST(GameLibrary, SongJumpSubtitleAndStingerEventsComeAtTheTracesFrames) {
  const Program program(kExamples / "ruins.track");
  const std::uint32_t kinds = MELODROME_EVENT_SONG | MELODROME_EVENT_JUMP | MELODROME_EVENT_SUBTITLE |
                              MELODROME_EVENT_STINGER | MELODROME_EVENT_END;
  const Session session(program, options_at(44100, 3, kinds));
  // Events are limited to song, jump, subtitle, stinger and end, the kinds the trace parsing below
  // recognises.
  render_all(session.session, 512, kRuinsCommands);
  // The same session is its log, played by the player.
  char* log = nullptr;
  ASSERT_EQ(melodrome_session_log(session.session, &log), MELODROME_OK);
  const ScratchDir dir;
  std::ofstream(dir.path() / "log.session") << log;
  melodrome_free_string(log);
  const PlayerRender player =
      player_render(kExamples / "ruins.track", {"--session", (dir.path() / "log.session").string()});
  // The trace's lines for the same happenings, as the events print them.
  std::string expected;
  std::istringstream trace(player.trace);
  for (std::string line; std::getline(trace, line);) {
    std::istringstream words(line);
    std::string frame, seconds, song, place, what;
    words >> frame >> seconds >> song >> place;
    std::getline(words >> std::ws, what);
    // The trace writes "-" where there is no song, and the event's song is then empty.
    if (song == "-") song.clear();
    std::string kind, text;
    if (what.starts_with("entered ")) {
      kind = "song";
    } else if (const auto at = what.find(": jump to "); at != std::string::npos && what.ends_with(" taken")) {
      kind = "jump", text = what.substr(at + 10, what.size() - at - 16);
    } else if (const auto at = what.find(": jump to "); at != std::string::npos &&
                                                        what.find(" taken:") != std::string::npos &&
                                                        what.find(" not taken:") == std::string::npos) {
      kind = "jump", text = what.substr(at + 10, what.find(" taken:") - at - 10);
    } else if (what.starts_with("subtitle \"")) {
      // Drops the leading `subtitle "` (10 characters) and the closing quote.
      kind = "subtitle", text = what.substr(10, what.size() - 11);
    } else if (what == "subtitle cleared") {
      kind = "subtitle";
    } else if (what.starts_with("stinger ")) {
      // Keeps only the motif, the word after "stinger ".
      kind = "stinger", text = what.substr(8, what.find(' ', 8) - 8);
    } else if (what == "end") {
      kind = "end";
    } else {
      continue;
    }
    // A trace line with no position becomes 1.1, as the events report it.
    if (place == "-") place = "1.1";
    expected += frame + " " + kind + " " + song + " " + place + " " + text + "\n";
  }
  // Makes sure the parsing found a stinger and a jump, so an empty expected list cannot match an
  // empty event list.
  ASSERT_NE(expected.find(" stinger "), std::string::npos) << player.trace;
  ASSERT_NE(expected.find(" jump "), std::string::npos) << player.trace;
  EXPECT_EQ(event_lines(session.session), expected);
}

TEST(GameLibrary, BarBeatAndMarkerEventsComeAtTheirFirstFrame) {
  const ScratchDir dir;
  std::ofstream(dir.path() / "beats.track")
      << "# Songs\n## a\n@tempo 120\n@signature 3 4\n@marker 2.5 half\n@marker 4 drop\n@layer l\n"
         "# Layers\n## l\nsine 0 0 5\n";
  const Program program(dir.path() / "beats.track");
  for (const std::uint32_t rate : {44100u, 48000u}) {
    const std::uint32_t kinds =
        MELODROME_EVENT_BAR | MELODROME_EVENT_BEAT | MELODROME_EVENT_MARKER | MELODROME_EVENT_SONG;
    const Session session(program, options_at(rate, 0, kinds));
    render_all(session.session, 4096);
    // 120 bpm: a beat every 22050 frames at 44100 Hz, 24000 at 48000 Hz.
    const std::uint64_t beat = rate / 2;
    // The song, first bar and first beat all come at frame 0, in that order.
    std::string expected = "0 song a 1.1 \n0 bar a 1.1 \n0 beat a 1.1 \n";
    for (std::uint64_t b = 1; b < 5; ++b) {
      // Marker drop at beat 4 falls on bar 2 beat 2 in 3/4 and comes before that beat's own event.
      if (b == 4) expected += std::to_string(4 * beat) + " marker a 2.2 drop\n";
      if (b % 3 == 0) expected += std::to_string(b * beat) + " bar a " + std::to_string(b / 3 + 1) + ".1 \n";
      expected +=
          std::to_string(b * beat) + " beat a " + std::to_string(b / 3 + 1) + "." + std::to_string(b % 3 + 1) + " \n";
      // Marker half at 2.5 beats lies inside beat 1.3, at frame 5 × beat / 2, which is 55125 at
      // 44100 Hz and 60000 at 48000 Hz. It comes after that beat's event.
      if (b == 2) expected += std::to_string(5 * beat / 2) + " marker a 1.3 half\n";
    }
    EXPECT_EQ(event_lines(session.session), expected) << rate << " Hz";
  }
}

TEST(GameLibrary, ASongEnteredBetweenTwoBeatsHasItsBeatsAndMarkerAtTheirFirstFrame) {
  // A slow song jumps at a marker half way between two of its beats into a
  // fast song, at that song's beat 1, where it has a marker.
  const ScratchDir dir;
  std::ofstream(dir.path() / "entry.track")
      << "# Songs\n## a\n@tempo 60\n@marker 1.5 m\n@jump-at m b 1\n@layer la\n"
         "## b\n@tempo 240\n@marker 1 top\n@layer lb\n# Layers\n## la\nsine 0 0 2\n## lb\nsine 0 0 3\n";
  const Program program(dir.path() / "entry.track");
  // Song a at 60 bpm has a 44100-frame beat, so marker m at 1.5 beats is frame 66150. Song b at
  // 240 bpm has an 11025-frame beat, so after entering at its beat 1 (1.2) the next beat is 66150
  // + 11025 = 77175.
  const struct {
    std::uint32_t kinds;
    std::string events;
  } cases[] = {
      // The jump waits for a marker no event asks for: nothing else ends the step that enters b.
      {MELODROME_EVENT_SONG | MELODROME_EVENT_BEAT,
       "0 song a 1.1 \n0 beat a 1.1 \n44100 beat a 1.2 \n66150 song b 1.2 \n66150 beat b 1.2 \n"
       "77175 beat b 1.3 \n"},
      {MELODROME_EVENT_SONG | MELODROME_EVENT_MARKER,
       "0 song a 1.1 \n66150 marker a 1.2 m\n66150 song b 1.2 \n66150 marker b 1.2 top\n"},
  };
  for (const auto& c : cases) {
    const Session session(program, options_at(44100, 0, c.kinds));
    render_all(session.session, 4096);
    EXPECT_EQ(event_lines(session.session), c.events) << c.kinds;
  }
}

/// A sine's frequency (from its rising zero crossings) and level (RMS, in
/// dB), over the left channel between `from` and `to` seconds.
std::pair<double, double> sine_measure(const std::vector<float>& frames, double rate, double from, double to) {
  // Reads only the left channel. frames[2 * i + 2] is the next frame's left sample, and a rising
  // crossing is placed between samples by linear interpolation at i + a / (a − b). The frequency
  // is crossings − 1 periods over the span from first to last crossing, so it needs at least two
  // crossings. The level is the mean square in dB: a full-scale sine gives about −3.01 dB.
  const auto first = static_cast<std::size_t>(from * rate);
  const auto last = static_cast<std::size_t>(to * rate);
  double energy = 0.0;
  std::vector<double> crossings;
  for (std::size_t i = first; i < last; ++i) {
    const double a = frames[2 * i], b = frames[2 * i + 2];
    energy += a * a;
    if (a < 0.0 && b >= 0.0) crossings.push_back(static_cast<double>(i) + a / (a - b));
  }
  const double hz = (static_cast<double>(crossings.size()) - 1.0) * rate / (crossings.back() - crossings.front());
  return {hz, 10.0 * std::log10(energy / static_cast<double>(last - first))};
}

TEST(GameLibrary, OtherRatesKeepTheMusicAndDoNotDependOnTheCuts) {
  const ScratchDir dir;
  std::ofstream(dir.path() / "sine.track") << "# Songs\n## a\n@tempo 60\n@layer l\n# Layers\n## l\nsine 0 0 4\n";
  const Program program(dir.path() / "sine.track");
  const Session engine(program, options_at(44100));
  const std::vector<float> reference = render_all(engine.session, 4096);
  // The reference for both other rates, measured over seconds 1 to 3, away from the start and end.
  const auto [hz, db] = sine_measure(reference, 44100.0, 1.0, 3.0);
  for (const std::uint32_t rate : {48000u, 22050u}) {
    std::vector<float> first;
    for (const std::size_t cut : {37, 512, 4096}) {
      const Session session(program, options_at(rate));
      const std::vector<float> frames = render_all(session.session, cut);
      // The cut-37 render is the baseline that the other cuts must match bit for bit.
      if (first.empty()) {
        first = frames;
        continue;
      }
      ASSERT_EQ(frames.size(), first.size()) << rate << " Hz in calls of " << cut;
      EXPECT_EQ(std::memcmp(frames.data(), first.data(), frames.size() * sizeof(float)), 0)
          << rate << " Hz in calls of " << cut;
    }
    // The resampler makes up for its own delay: the length is the engine's
    // at the new rate, to the frame.
    const double expected = static_cast<double>(reference.size() / 2) * rate / 44100.0;
    // For example, if the reference had 176400 frames, 48000 Hz would have to give 192000 ± 1.
    EXPECT_NEAR(static_cast<double>(first.size() / 2), expected, 1.0) << rate << " Hz";
    // sine_measure turns seconds into frames with each render's own rate, so the same span of
    // music is measured.
    const auto [rate_hz, rate_db] = sine_measure(first, rate, 1.0, 3.0);
    EXPECT_NEAR(rate_hz, hz, hz * 1e-4) << rate << " Hz";
    EXPECT_NEAR(rate_db, db, 0.1) << rate << " Hz";
  }
}

/// Every frame a session kept ahead gives, read in calls of `cut` frames.
std::vector<float> read_all(melodrome_session* session, std::size_t cut) {
  std::vector<float> out;
  std::vector<float> block(2 * cut);
  while (true) {
    const std::size_t got = melodrome_session_read(session, block.data(), cut);
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
    // A full read carries on at once. After a short read the loop stops only if nothing came and
    // the position says ended; otherwise it waits 1 ms for more frames kept ahead.
    if (got == cut) continue;
    melodrome_position position;
    melodrome_session_position(session, &position);
    if (got == 0 && position.ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

TEST(GameLibrary, FramesKeptAheadAreTheRender) {
  const Program program(kExamples / "first_light.track");
  for (const std::uint32_t rate : {44100u, 48000u}) {
    const Session rendered(program, options_at(rate));
    const std::vector<float> expected = render_all(rendered.session, 4096);
    for (const std::size_t cut : {37, 512}) {
      melodrome_session_options options = options_at(rate);
      // With 8192 frames kept ahead, reads of any size must add up to exactly the frames rendered
      // directly.
      options.ahead_frames = 8192;
      const Session ahead(program, options);
      const std::vector<float> read = read_all(ahead.session, cut);
      ASSERT_EQ(read.size(), expected.size()) << rate << " Hz in reads of " << cut;
      EXPECT_EQ(std::memcmp(read.data(), expected.data(), read.size() * sizeof(float)), 0)
          << rate << " Hz in reads of " << cut;
    }
  }
}

TEST(GameLibrary, AGameThreadSteersWhileTheAudioThreadReads) {
  const Program program(kExamples / "ruins.track");
  // Events 255 asks for every kind at 48000 Hz with seed 3, so the poll loop below has events to
  // check.
  melodrome_session_options options = options_at(48000, 3, 255);
  options.ahead_frames = 4096;
  const Session session(program, options);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<float> block(2 * 256);
    // At most 2000 reads of 256 frames, about 10.7 s of music, with a 200 µs pause after each.
    // done then ends the game loop.
    for (int i = 0; i < 2000 && !done; ++i) {
      melodrome_session_read(session.session, block.data(), 256);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
  });
  std::uint64_t last_event = 0, last_position = 0;
  int events = 0;
  // Cycled by i % 4 while the audio thread reads. Each command must still succeed, and event and
  // position frames must never go backwards.
  const char* commands[] = {"set intensity 0.9", "jump combat", "stinger arp pluck", "snapshot calm fade 1s"};
  for (int i = 0; !done; ++i) {
    EXPECT_EQ(melodrome_session_command(session.session, commands[i % 4], nullptr), MELODROME_OK);
    melodrome_event event;
    while (melodrome_session_poll_event(session.session, &event) == 1) {
      EXPECT_GE(event.frame, last_event);
      last_event = event.frame;
      ++events;
    }
    melodrome_position position;
    ASSERT_EQ(melodrome_session_position(session.session, &position), MELODROME_OK);
    EXPECT_GE(position.frame, last_position);
    last_position = position.frame;
    (void)melodrome_session_parameter(session.session, "intensity");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  audio.join();
  EXPECT_GT(events, 0);
  EXPECT_GT(last_position, 0u);
}

/// Serves files from memory and records what was asked.
struct Pack {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  // Records every path asked for, including misses. A found file is handed out as a pointer into
  // the map's string, so the pack must outlive the load that reads it. Returning 1 means not
  // found.
  static int read(void* user, const char* path, const void** data, std::size_t* size) {
    auto* pack = static_cast<Pack*>(user);
    pack->asked.push_back(path);
    const auto found = pack->files.find(path);
    if (found == pack->files.end()) return 1;
    *data = found->second.data();
    *size = found->second.size();
    return 0;
  }
};

TEST(GameLibrary, DocumentsAndSamplesLoadFromAPackAndSessionsTouchNoFile) {
  Pack pack;
  const std::string text = melodrome::test_files::read_text(kExamples / "woodshop.track");
  pack.files["pack/woodshop.track"] = text;
  for (const char* sample : {"kick", "snare", "hat", "shaker", "marimba"}) {
    pack.files[std::string("pack/samples/") + sample + ".wav"] =
        melodrome::test_files::read_text(kExamples / "samples" / (std::string(sample) + ".wav"));
  }
  const Program program("pack/woodshop.track", &Pack::read, &pack);
  // The document is asked for first, then each sample in the order the document uses them.
  const std::vector<std::string> asked{"pack/woodshop.track",  "pack/samples/kick.wav",   "pack/samples/snare.wav",
                                       "pack/samples/hat.wav", "pack/samples/shaker.wav", "pack/samples/marimba.wav"};
  EXPECT_EQ(pack.asked, asked);
  const Program disk(kExamples / "woodshop.track");
  const Session from_pack(program, options_at(44100));
  const Session from_disk(disk, options_at(44100));
  EXPECT_EQ(render_all(from_pack.session, 4096), render_all(from_disk.session, 4096));

  // A copy of the pack without one sample, so the load must fail with a message naming it.
  Pack lacking = pack;
  lacking.files.erase("pack/samples/hat.wav");
  melodrome_program* none = nullptr;
  char* error = nullptr;
  EXPECT_EQ(melodrome_program_load("pack/woodshop.track", &Pack::read, &lacking, &none, &error), MELODROME_ERROR_LOAD);
  EXPECT_STREQ(error,
               "Loading pack/woodshop.track: could not open audio file 'pack/samples/hat.wav': "
               "No such file or directory");
  melodrome_free_string(error);
}

}  // namespace

#ifdef GAME_EXE
namespace {

// Runs the game example with SDL's disk driver writing the callback's floats to out.raw, then
// renders the same events offline. out.raw must begin with exactly that render.
TEST(GameExample, SdlPlaysTheOfflineRenderOfItsGameEvents) {
  const ScratchDir dir;
  const fs::path game = fs::path(SOURCE_DIR) / "examples" / "game";
  // SDL's disk driver writes what the callback gives, in real time.
  const std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + (dir.path() / "out.raw").string() + " " +
                              GAME_EXE + " " + (kExamples / "ruins.track").string() + " " +
                              (game / "ruins.events").string() + " > " + (dir.path() / "out.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string printed = melodrome::test_files::read_text(dir.path() / "out.txt");
  EXPECT_NE(printed.find("beat 1.1 of explore at 0.000s\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\ndropouts: 0\n"), std::string::npos) << printed;

  // The same commands sent at their times, offline: each waits for a bar,
  // so the frames the game sent them at do not matter.
  Commands commands;
  std::ifstream events(game / "ruins.events");
  for (std::string line; std::getline(events, line);) {
    // Blank lines and lines starting with # are skipped. Each remaining line is a time in seconds
    // followed by the command text.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    double seconds = 0.0;
    std::string rest;
    words >> seconds;
    std::getline(words >> std::ws, rest);
    // Truncated to a frame at 48000 Hz, so 2.5 s becomes frame 120000.
    commands.emplace(static_cast<std::uint64_t>(seconds * 48000.0), rest);
  }
  const Program program(kExamples / "ruins.track");
  const Session offline(program, options_at(48000));
  const std::vector<float> expected = render_all(offline.session, 512, commands);
  const auto bytes = read_bytes(dir.path() / "out.raw");
  std::vector<float> played(bytes.size() / sizeof(float));
  std::memcpy(played.data(), bytes.data(), played.size() * sizeof(float));
  // The disk file may run longer than the offline render, and everything past the render must be
  // silence.
  ASSERT_GE(played.size(), expected.size());
  const auto differ = std::mismatch(expected.begin(), expected.end(), played.begin());
  // The float index is halved to frames and divided by 48000 to report seconds.
  EXPECT_EQ(differ.first, expected.end()) << "first difference at " << (differ.first - expected.begin()) / 2 / 48000.0
                                          << "s of " << expected.size() / 2 / 48000.0 << "s\n"
                                          << printed;
  EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(expected.size()), played.end(),
                          [](float v) { return v == 0.0f; }));
}

}  // namespace
#endif
