// Sessions: what happens when, shown by the trace, with frames worked out by
// hand from the tempo formula (at 120 bpm a beat is 22050 frames, a 4/4 bar
// 88200); and the output, which is the export's for an uninterrupted song
// and the same however the blocks are cut.
#include "src/live/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "src/text/parse_error.hpp"
#include "render/whole_song.hpp"
#include "src/track/track_sections.hpp"
#include "live/session_fixture.hpp"

namespace melodrome::live {
namespace {

/// The script played as a live player plays it: no command known at the
/// start, each added when the session's position reaches its frame, blocks
/// of `block` frames cut only there.
Played run_live(const track::SongProgram& program, const std::string& script_text, std::uint64_t block) {
  // Gathers the same fields that the fixture's run returns: trace lines, output samples, subtitles
  // and error text. A live playing and an offline playing of one script can then be compared field
  // by field.
  Played result;
  // Parsed against the program's sections. On failure the test is marked failed with the parse
  // message, and the empty result goes back, so the caller's comparisons fail as well.
  auto script = parse_script(script_text, program.document.sections);
  EXPECT_TRUE(script) << (script ? "" : track::message(script.error()));
  if (!script) return result;
  SessionSetup setup;
  setup.song = program.entry;
  // Each trace event becomes one text line as it happens, in the same format the expected traces
  // in the case table use.
  setup.trace = [&](const TraceEvent& event) { result.trace.push_back(trace_line(event)); };
  // Blocks under 512 frames render with one worker and larger ones with two. Of the block sizes
  // the tests pass in, 1 and 37 run on one worker, and 512 and 4096 on two.
  render::WorkerPool pool(block < 512 ? 1 : 2);
  // The setup carries no commands. Every command reaches the session only through add_command
  // below, which is what sets this run apart from the offline one.
  auto session = Session::open(program, std::move(setup), pool);
  // An open failure goes into result.error rather than an assertion, so a test can compare the
  // error text.
  if (!session) {
    result.error = message(session.error());
    return result;
  }
  const std::vector<TimedCommand>& commands = script->commands;
  // Index of the first script command not yet given to the session.
  std::size_t next = 0;
  std::vector<float> buffer;
  // Rendering goes on until the session reports its end. Commands not yet added by then are never
  // given to it.
  while (!session->ended()) {
    // A command is added only when the position equals its frame exactly. Several stamped at one
    // frame are all added, in script order, before another frame renders. Provided the commands
    // are in frame order, the block cut below keeps the position from stepping over one.
    while (next < commands.size() && commands[next].frame == session->position()) {
      EXPECT_TRUE(session->add_command(commands[next++]));
    }
    std::uint64_t frames = block;
    // The block is cut short so it ends exactly on the next command's frame. With blocks of 4096
    // and a command at 30000, seven full blocks reach 28672 and the eighth is 1328 frames long.
    if (next < commands.size()) frames = std::min(frames, commands[next].frame - session->position());
    // Two floats per frame, for interleaved stereo.
    buffer.resize(2 * frames);
    // On a failed render the result is returned as it stands, with what was gathered so far.
    if (!render_into(*session, buffer, result)) return result;
  }
  // The cues become WebVTT text once the session has ended.
  result.subtitles = webvtt(session->cues());
  return result;
}

struct Case {
  const char* what;
  std::string songs;
  std::string script;
  std::vector<std::string> trace;
  std::optional<song::SongPosition> start = std::nullopt;  ///< the first song's entry, beat 0 when empty
};

// Built on first use and shared by the two tests that walk it. At 120 bpm a beat is 22050 frames
// and 0.500s.
const std::vector<Case>& cases() {
  // In the tempo case, b at 90 bpm has beats of 29400 frames, so it ends at 22050 + 29400 = 51450.
  // c is forced to 150 bpm (17640 frames a beat) and ends at 69090. d plays at 150 × 2 = 300 bpm
  // (8820 frames) and ends at 77910. In the bridge case, the motif's two whole beats at b's 60 bpm
  // take 88200 frames, so b enters at 22050 + 88200 = 110250.
  static const std::vector<Case> table = {
      {"jump-ats at a beat and at a marker: the first that holds is taken, the rest of that frame skipped",
       "# Songs\n## a\n@tempo 120\n@marker 2 mid\n@layer t\n@jump-at mid b if plays > 1\n@jump-at 2 c\n@jump-at 2 b\n"
       "## b\n@tempo 120\n@layer s\n## c\n@tempo 60\n@layer s\n",
       "",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)",
        "44100 1.000s a 1.3 jump-at marker mid: jump to b not taken: plays is 1, needs > 1",
        "44100 1.000s a 1.3 jump-at beat 2: jump to c taken", "44100 1.000s c 1.1 entered c at beat 0 (60 bpm, pass 1)",
        "88200 2.000s c 1.2 end of song", "88200 2.000s c 1.2 end"}},
      {"a jump-at on the song's last beat comes before the end-of-song jumps, even one written first",
       "# Songs\n## a\n@tempo 120\n@layer s\n@jump b\n@jump-at 1 c\n## b\n@tempo 120\n@layer s\n"
       "## c\n@tempo 60\n@layer s\n",
       "",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "22050 0.500s a 1.2 jump-at beat 1: jump to c taken",
        "22050 0.500s c 1.1 entered c at beat 0 (60 bpm, pass 1)", "66150 1.500s c 1.2 end of song",
        "66150 1.500s c 1.2 end"}},
      {"end-of-song jumps in written order; a loop counts its plays",
       "# Songs\n## a\n@tempo 120\n@layer s\n@jump a if plays < 3\n@jump b\n## b\n@tempo 120\n@layer s\n",
       "",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "22050 0.500s a 1.2 end of song",
        "22050 0.500s a 1.2 end: jump to a taken: plays is 1, needs < 3",
        "22050 0.500s a 1.1 entered a at beat 0 (120 bpm, pass 2)", "44100 1.000s a 1.2 end of song",
        "44100 1.000s a 1.2 end: jump to a taken: plays is 2, needs < 3",
        "44100 1.000s a 1.1 entered a at beat 0 (120 bpm, pass 3)", "66150 1.500s a 1.2 end of song",
        "66150 1.500s a 1.2 end: jump to a not taken: plays is 3, needs < 3", "66150 1.500s a 1.2 end: jump to b taken",
        "66150 1.500s b 1.1 entered b at beat 0 (120 bpm, pass 1)", "88200 2.000s b 1.2 end of song",
        "88200 2.000s b 1.2 end"}},
      {"no jump holds: the song plays out and the session ends with its tail",
       "# Songs\n## a\n@tempo 120\n@layer p\n@jump b if x > 0\n## b\n@layer s\n",
       "",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "22050 0.500s a 1.2 end of song",
        "22050 0.500s a 1.2 end: jump to b not taken: x is 0, needs > 0", "44100 1.000s a 1.3 end"}},
      {"a parameter condition reads the store before and after a set",
       "# Songs\n## a\n@tempo 120\n@param mood 0\n@layer t\n@jump-at 1 b if mood >= 1\n@jump-at 3 b if mood >= 1\n"
       "## b\n@tempo 120\n@layer s\n",
       "30000 set mood 1\n",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)",
        "22050 0.500s a 1.2 jump-at beat 1: jump to b not taken: mood is 0, needs >= 1",
        "30000 0.680s a 1.2 set mood 1", "66150 1.500s a 1.4 jump-at beat 3: jump to b taken: mood is 1, needs >= 1",
        "66150 1.500s b 1.1 entered b at beat 0 (120 bpm, pass 1)", "88200 2.000s b 1.2 end of song",
        "88200 2.000s b 1.2 end"}},
      {"tempo none keeps the target's, absolute replaces it, carry multiplies the tempo at the jump",
       "# Songs\n## a\n@tempo 120\n@layer s\n@jump b\n## b\n@tempo 90\n@layer s\n@jump c tempo 150\n"
       "## c\n@tempo 60\n@layer s\n@jump d tempo ×2\n## d\n@tempo 40\n@layer s\n",
       "",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "22050 0.500s a 1.2 end of song",
        "22050 0.500s a 1.2 end: jump to b taken", "22050 0.500s b 1.1 entered b at beat 0 (90 bpm, pass 1)",
        "51450 1.167s b 1.2 end of song", "51450 1.167s b 1.2 end: jump to c taken",
        "51450 1.167s c 1.1 entered c at beat 0 (150 bpm, pass 1)", "69090 1.567s c 1.2 end of song",
        "69090 1.567s c 1.2 end: jump to d taken", "69090 1.567s d 1.1 entered d at beat 0 (300 bpm, pass 1)",
        "77910 1.767s d 1.2 end of song", "77910 1.767s d 1.2 end"}},
      {"a skip enters the target mid-way",
       "# Songs\n## a\n@tempo 120\n@layer s\n@jump b 2\n## b\n@tempo 120\n@layer t\n",
       "",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "22050 0.500s a 1.2 end of song",
        "22050 0.500s a 1.2 end: jump to b taken", "22050 0.500s b 1.3 entered b at beat 2 (120 bpm, pass 1)",
        "66150 1.500s b 2.1 end of song", "66150 1.500s b 2.1 end"}},
      {"a via bridge plays its motif at the target's tempo; the target enters when its whole beats have passed",
       "# Motifs\n## m\n0 12 0.5\n1 7 0.5\n# Songs\n## a\n@tempo 120\n@layer s\n@jump b via m sound sine\n"
       "## b\n@tempo 60\n@layer s\n",
       "",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "22050 0.500s a 1.2 end of song",
        "22050 0.500s a 1.2 end: jump to b taken", "22050 0.500s a 1.2 bridge m with sine to b",
        "110250 2.500s b 1.1 entered b at beat 0 (60 bpm, pass 1)", "154350 3.500s b 1.2 end of song",
        "154350 3.500s b 1.2 end"}},
      {"a tempo binding changes the tempo at the next bar line",
       "# Songs\n## a\n@tempo param speed\n@param speed 120\n@length 8\n@layer late\n# Layers\n## late\nsine 0 0 1\n"
       "sine 8 0 1\n",
       "30000 set speed 60\n",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "30000 0.680s a 1.2 set speed 60",
        "88200 2.000s a 2.1 tempo 60 bpm", "264600 6.000s a 3.1 end of song", "308700 7.000s a 3.2 end"}},
      {"a stinger waits for the next beat, a manual jump for the next bar and takes the declared jump's clauses",
       "# Motifs\n## m\n0 12 0.5\n# Songs\n## a\n@tempo 120\n@layer long\n@jump-at 7 b 1 tempo 60\n"
       "## b\n@tempo 120\n@layer s\n# Layers\n## long\nsine 0 0 8\n",
       "30000 stinger m sine\n30000 jump b\n",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "44100 1.000s a 1.3 stinger m sine",
        "88200 2.000s a 2.1 jump b", "88200 2.000s b 1.2 entered b at beat 1 (60 bpm, pass 1)",
        "88200 2.000s b 1.2 end of song", "176400 4.000s b 1.4 end"}},
      {"after a start off the bar line, a manual jump waits for the bar line counted from beat 0",
       "# Songs\n## a\n@tempo 120\n@marker 2 two\n@layer long\n## b\n@tempo 120\n@layer s\n"
       "# Layers\n## long\nsine 0 0 8\n",
       "0 jump b\n",
       {"0 0.000s a 1.3 entered a at beat 2 (120 bpm, pass 1)", "44100 1.000s a 2.1 jump b",
        "44100 1.000s b 1.1 entered b at beat 0 (120 bpm, pass 1)", "66150 1.500s b 1.2 end of song",
        "132300 3.000s b 2.1 end"},
       song::SongPosition(std::string("two"))},
      {"stop lets what sounds ring out and starts nothing more",
       "# Songs\n## a\n@tempo 120\n@layer p\n@layer late\n@jump a\n# Layers\n## late\nsine 3 0 1\n",
       "1000 stop\n",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "1000 0.023s a 1.1 stop", "44100 1.000s a 1.3 end"}},
      {"subtitles follow the beats of the song playing, a bridge clears them",
       "# Motifs\n## m\n0 0 1\n# Subtitles\n## a\n0 Hello\n2 World\n## b\n0 Again\n"
       "# Songs\n## a\n@tempo 120\n@layer t\n@jump b via m sound sine\n## b\n@tempo 120\n@layer s\n",
       "",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "0 0.000s a 1.1 subtitle \"Hello\"",
        "44100 1.000s a 1.3 subtitle \"World\"", "88200 2.000s a 2.1 end of song",
        "88200 2.000s a 2.1 end: jump to b taken", "88200 2.000s a 2.1 bridge m with sine to b",
        "88200 2.000s - - subtitle cleared", "110250 2.500s b 1.1 entered b at beat 0 (120 bpm, pass 1)",
        "110250 2.500s b 1.1 subtitle \"Again\"", "132300 3.000s b 1.2 end of song", "132300 3.000s b 1.2 end"}},
  };
  return table;
}

// Each case is played offline, its commands known from the start, in blocks of 4096, with seed 0,
// from its own start. In the binding case, the set at 30000 applies at the next bar line, 88200.
// At 60 bpm a bar is 176400 frames, so the 8 beats end at 264600 and the last note's extra beat
// ends at 308700.
TEST(Session, EventsHappenAtTheFramesTheTempoGives) {
  for (const Case& c : cases()) {
    const Played result = run(program_of(c.songs), c.script, 4096, 0, c.start);
    EXPECT_EQ(result.error, "") << c.what;
    EXPECT_EQ(result.trace, c.trace) << c.what;
  }
}

// A single block of 1 << 20 frames is the reference. Each case is then replayed in blocks of 1,
// 37, 512 and 4096 frames, some of which fall off the 64-frame control grid. Every replay must
// match the reference sample for sample and line for line.
TEST(Session, BlocksOfAnyLengthGiveTheSameBytes) {
  for (const Case& c : cases()) {
    const track::SongProgram program = program_of(c.songs);
    const Played whole = run(program, c.script, 1 << 20, 0, c.start);
    // The reference must be non-empty; otherwise an empty cut would compare equal to it and prove
    // nothing.
    ASSERT_GT(whole.out.size(), 0u) << c.what;
    for (const std::uint64_t block : {1u, 37u, 512u, 4096u}) {
      const Played cut = run(program, c.script, block, 0, c.start);
      // The vector's == needs equal lengths and every float equal.
      EXPECT_TRUE(cut.out == whole.out) << c.what << ", blocks of " << block;
      EXPECT_EQ(cut.trace, whole.trace) << c.what << ", blocks of " << block;
    }
  }
}

TEST(Session, CommandsAddedWhileItPlaysSoundAsTheSameCommandsGivenAtTheStart) {
  // Each script is played offline (its commands known from the start) and
  // live (each command added when the position reaches its frame): the same
  // samples, trace and subtitles, however the blocks are cut.
  const std::string silent_middle =
      "# Motifs\n## m\n0 12 0.5\n# Songs\n## a\n@tempo 120\n@length 8\n@param go 0\n@layer s\n"
      "@jump-at 4 b if go > 0\n## b\n@tempo 120\n@layer s\n";
  // In bridged, marker mid sits at beat 2 (frame 44100) and the declared jump to b bridges through
  // m at b's 60 bpm. level feeds layer v's volume, so the sets in the third row change the
  // samples.
  const std::string bridged =
      "# Motifs\n## m\n0 12 0.5\n1 7 0.5\n# Subtitles\n## a\n0 Hello\n## b\n0 Again\n"
      "# Songs\n## a\n@tempo 120\n@marker 2 mid\n@param level 0\n@layer t\n@layer v\n@jump b via m sound sine\n"
      "## b\n@tempo 60\n@layer s\n# Layers\n## v\n@volume param level 0.5\nsaw 0 0 4\n";
  // The song text is held by reference; both strings above outlive the table.
  const struct {
    const char* what;
    const std::string& songs;
    std::string script;
  } table[] = {
      // Nothing sounds from frame 22050 to the jump-at at frame 88200.
      {"a stinger stamped in silence sounds there; a set stamped at a jump-at's frame comes before the jump",
       silent_middle, "30000 stinger m sine\n88200 set go 1\n"},
      {"commands stamped at one frame apply in the order they came", silent_middle,
       "60000 set go 1\n60000 stinger m sine at now\n60000 set go 0\n"},
      {"fades, a jump waiting for a marker, a command during a bridge's silence", bridged,
       "1000 set level 1 fade 0.1s\n1000 jump b at marker mid\n30000 set level 0.2\n95000 stinger m sine at now\n"},
      {"commands after a stop are skipped", silent_middle, "1000 stop at beat\n30000 stinger m sine at now\n"},
  };
  // The offline run uses the fixture's defaults. Each live run must reproduce it for every block
  // size, including 1-frame blocks, where a command may arrive between any two frames.
  for (const auto& row : table) {
    const track::SongProgram program = program_of(row.songs);
    // The offline run is the reference, and its error must be empty before the live runs are
    // compared.
    const Played offline = run(program, row.script);
    ASSERT_EQ(offline.error, "") << row.what;
    for (const std::uint64_t block : {1u, 37u, 512u, 4096u}) {
      const Played live = run_live(program, row.script, block);
      EXPECT_EQ(live.error, "") << row.what;
      EXPECT_TRUE(live.out == offline.out) << row.what << ", blocks of " << block;
      EXPECT_EQ(live.trace, offline.trace) << row.what << ", blocks of " << block;
      // The subtitles are compared too, since when b enters decides when its cue starts.
      EXPECT_EQ(live.subtitles, offline.subtitles) << row.what << ", blocks of " << block;
    }
  }
}

// Commands given at open and commands added later are merged by frame. Within one frame the
// open-time ones come first, and the log keeps them in that order.
TEST(Session, AddedCommandsFollowThoseOfTheirFrameAndAreKeptForTheLog) {
  // Song a at 120 bpm, with x declared with default 0.
  const track::SongProgram program = program_of("# Songs\n## a\n@tempo 120\n@param x 0\n@layer t\n");
  render::WorkerPool pool(1);
  const auto set = [](std::uint64_t frame, const char* param, float value) {
    return TimedCommand{frame, SetCommand{param, value, std::nullopt}, {}};
  };
  // Opened on song "a" with no start position, 0, and one command setting x to 1 at frame 1000.
  auto session = Session::open(program, SessionSetup{"a", std::nullopt, 0, {set(1000, "x", 1.0f)}, {}, {}}, pool);
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->add_command(set(1000, "x", 2.0f)));
  // y is not declared in the song, yet the set is accepted and stored. Its frame, 500, is before
  // the others, so it is logged first.
  ASSERT_TRUE(session->add_command(set(500, "y", 1.0f)));
  // 1001 frames render frames 0 to 1000, so both commands stamped 1000 apply and the position
  // becomes 1001.
  std::vector<float> buffer(2 * 1001);
  ASSERT_TRUE(session->render(buffer));
  // The added x = 2 applied after the setup's x = 1 at the same frame, so 2 remains.
  EXPECT_EQ(session->parameter("x"), 2.0f);
  EXPECT_EQ(session->parameter("y"), 1.0f);
  EXPECT_EQ(session->commands(),
            (std::vector<TimedCommand>{set(500, "y", 1.0f), set(1000, "x", 1.0f), set(1000, "x", 2.0f)}));
  // Frame 1000 now lies behind the position, so the add fails with an error rather than being
  // applied late.
  const auto early = session->add_command(set(1000, "x", 3.0f));
  ASSERT_FALSE(early);
  EXPECT_EQ(message(early.error()), "a command at frame 1000 comes before the session's position, frame 1001");
  // After a stop, and after the end, a command changes nothing and is not kept.
  ASSERT_TRUE(session->add_command(TimedCommand{1001, StopCommand{}, {}}));
  ASSERT_TRUE(session->render(buffer));
  // The position is 2002 after the second 1001-frame block, so this set is not early.
  ASSERT_TRUE(session->add_command(set(2002, "x", 4.0f)));
  while (!session->ended()) ASSERT_TRUE(session->render(buffer));
  // It is stamped at the final position, so it cannot be rejected as early, yet it must leave x
  // and the log untouched.
  ASSERT_TRUE(session->add_command(set(session->position(), "x", 5.0f)));
  EXPECT_EQ(session->commands().size(), 4u);
  EXPECT_EQ(session->parameter("x"), 2.0f);
}

// In this program, a is 4/4 at 120 bpm, with markers at beats 2 and 5 and subtitles at beats 0 and
// 4. b is 3/4 at 90 bpm and gives mood its own default of 0.25.
TEST(Session, TheStatusTellsWhereTheSessionIsAndWhatWaits) {
  const track::SongProgram program = program_of(
      "# Motifs\n## m\n0 12 0.5\n# Subtitles\n## a\n0 Hello\n4 World\n"
      "# Songs\n## a\n@tempo 120\n@param mood 0\n@param level 1\n@marker 2 two\n@marker 5 five\n@layer long\n"
      "## b\n@tempo 90\n@signature 3 4\n@param mood 0.25\n@layer long\n# Layers\n## long\nsine 0 0 8\n");
  render::WorkerPool pool(1);
  auto session = Session::open(program, SessionSetup{"a", std::nullopt, 0, {}, {}, {}}, pool);
  ASSERT_TRUE(session);
  std::vector<float> buffer;
  // Renders from the position up to, but not including, the given frame. The buffer size is an
  // unsigned difference, so the frame must not lie behind the position.
  const auto render_to = [&](std::uint64_t frame) {
    buffer.resize(2 * (frame - session->position()));
    ASSERT_TRUE(session->render(buffer));
  };
  // Each command is stamped at the current position. Now applies at the next frame rendered, while
  // Beat and Bar wait for the next beat or bar line.
  const auto add = [&](Command command, Quantise::Kind at) {
    ASSERT_TRUE(session->add_command(TimedCommand{session->position(), std::move(command), {at, ""}}));
  };
  render_to(100000);
  add(SetCommand{"mood", 0.5f, std::nullopt}, Quantise::Kind::Now);
  add(SetCommand{"extra", 2.0f, std::nullopt}, Quantise::Kind::Now);
  add(JumpCommand{"b"}, Quantise::Kind::Bar);
  add(StingerCommand{"m", "sine"}, Quantise::Kind::Beat);
  // At 100000 the two sets are stamped, but no frame from there on has rendered, so changed is
  // still empty.
  Status status = session->status();
  EXPECT_EQ(status.frame, 100000u);
  EXPECT_EQ(status.song, "a");
  // 100000 / 22050 ≈ 4.535 beats: past beat 4 (subtitle World) and marker two, but not yet beat 5
  // and marker five.
  EXPECT_NEAR(status.beat, 100000.0 / 22050.0, 1e-4);
  EXPECT_EQ(status.beats_per_bar, 4u);
  EXPECT_EQ(status.bpm, 120.0f);
  EXPECT_EQ(status.marker, "two");
  EXPECT_EQ(status.subtitle, "World");
  // Pending lists commands in the order they will fire. The stinger, due at beat 5 (frame 110250),
  // comes before the jump, due at the bar line at beat 8 (frame 176400), though the jump was added
  // first.
  EXPECT_EQ(status.pending, (std::vector<std::string>{"stinger m sine", "jump b"}));
  EXPECT_EQ(status.changed, (std::vector<std::pair<std::string, float>>{}));
  EXPECT_FALSE(status.ended);
  // Beat 5 and its marker are shown from their first frame on.
  render_to(110250);
  status = session->status();
  EXPECT_EQ(status.beat, 5.0f);
  EXPECT_EQ(status.marker, "five");
  EXPECT_EQ(status.pending, (std::vector<std::string>{"stinger m sine", "jump b"}));
  // With frame 100000 rendered the sets count. changed lists, by name, the parameters whose value
  // is not the song's default; level, still at 1, is left out.
  EXPECT_EQ(status.changed, (std::vector<std::pair<std::string, float>>{{"extra", 2.0f}, {"mood", 0.5f}}));
  // One frame more renders frame 110250, beat 5 itself, where the stinger fires and leaves the
  // list.
  render_to(110251);
  EXPECT_EQ(session->status().pending, std::vector<std::string>{"jump b"});
  // In b the defaults compared are b's, or a's for what b does not declare.
  render_to(176401);
  status = session->status();
  EXPECT_EQ(status.song, "b");
  EXPECT_EQ(status.beats_per_bar, 3u);
  EXPECT_EQ(status.bpm, 90.0f);
  // b declares no markers and has no subtitles, so both read empty.
  EXPECT_EQ(status.marker, "");
  EXPECT_EQ(status.subtitle, "");
  EXPECT_TRUE(status.pending.empty());
  // mood 0.5 still differs from b's own default of 0.25.
  EXPECT_EQ(status.changed, (std::vector<std::pair<std::string, float>>{{"extra", 2.0f}, {"mood", 0.5f}}));
  // parameters() lists the whole store by name, including a's level, which b never declares.
  EXPECT_EQ(session->parameters(),
            (std::vector<std::pair<std::string, float>>{{"extra", 2.0f}, {"level", 1.0f}, {"mood", 0.5f}}));
  while (!session->ended()) ASSERT_TRUE(session->render(buffer));
  EXPECT_TRUE(session->status().ended);
}

TEST(Session, SilenceIsWrittenOnlyWhileACommandWaitingCanStillStartASound) {
  // "a" ends at frame 22050; a command ten seconds later (frame 441000).
  const track::SongProgram program =
      program_of("# Motifs\n## m\n0 0 1\n# Snapshots\n## calm\nx 1\n# Songs\n## a\n@tempo 120\n@param x 0\n@layer s\n");
  // A set or a snapshot cannot start a sound, so the output stops with a's one beat at 22050. A
  // stinger at now, or a jump back into a, sounds at 441000 and adds one beat of 22050. A stop
  // keeps the silence up to its own frame, 441000.
  const struct {
    const char* script;
    std::uint64_t frames;
  } table[] = {
      {"10s set x 1\n", 22050},
      {"10s snapshot calm fade 1s\n", 22050},
      {"10s set x 1\n10s stinger m sine at now\n", 441000 + 22050},
      {"10s jump a at now\n", 441000 + 22050},
      {"10s stop\n", 441000},
  };
  for (const auto& row : table) {
    const Played played = run(program, row.script);
    EXPECT_EQ(played.error, "") << row.script;
    // Two floats per frame.
    EXPECT_EQ(played.out.size(), 2 * row.frames) << row.script;
  }
}

// Two example songs from the source tree, plus two written here. The first has a ramping tempo, a
// lowpass bound to a parameter, an echo and a loop; the second is a saw through a long reverb.
TEST(Session, AnUninterruptedSongIsTheExport) {
  std::vector<track::SongProgram> programs;
  for (const char* example : {"first_light.track", "tidepool.track"}) {
    auto loaded = track::SongProgram::load(std::filesystem::path(SOURCE_DIR) / "examples" / example);
    ASSERT_TRUE(loaded) << example;
    programs.push_back(std::move(*loaded));
  }
  programs.push_back(
      program_of("# Songs\n## a\n@tempo 97 130\n@param dark 0.4\n@layer fx\n@layer p\n"
                 "# Layers\n## fx\n@effect lowpass param dark 9000 300\n@effect echo 0.1 0.4 0.5\n"
                 "@loop 3\nsaw 0 0 1\nsaw 2.5 7 1\n"));
  // A reverb's studio tail rings on well past the last note; the session
  // ends where the export finds it quiet, however its blocks are cut.
  programs.push_back(
      program_of("# Songs\n## a\n@tempo 120\n@layer r\n# Layers\n## r\n"
                 "@effect reverb 0.75 0.6 0.35 0.03\nsaw 0 0 1\n"));
  // Each row gives a program, the render profile and the block size. The last row replays the
  // reverb program in blocks of 997 frames, which is not a multiple of the 64-frame grid.
  const struct {
    std::size_t program;
    song::Profile profile;
    std::uint64_t block;
  } table[] = {
      {0, song::Profile::Exact, 4096},  {1, song::Profile::Exact, 4096},  {2, song::Profile::Exact, 4096},
      {1, song::Profile::Studio, 4096}, {2, song::Profile::Studio, 4096}, {3, song::Profile::Studio, 4096},
      {3, song::Profile::Studio, 997},
  };
  for (const auto& row : table) {
    const track::SongProgram& program = programs[row.program];
    const auto exported =
        render::render_song_stereo_with(program, program.entry, program.base_directory, true, row.profile);
    ASSERT_TRUE(exported);
    // An empty script, the row's block, seed 0, no start and the row's profile: nothing interrupts
    // the entry song.
    const Played session = run(program, "", row.block, 0, std::nullopt, row.profile);
    EXPECT_EQ(session.error, "");
    // The lengths are compared on their own so a mismatch reports the sizes, not just a failed
    // equality.
    EXPECT_EQ(session.out.size(), exported->size()) << row.program << " " << row.block;
    EXPECT_TRUE(session.out == *exported) << row.program << " " << row.block;
  }
  // The studio tail is what makes the last song longer than its notes.
  EXPECT_GT(run(programs[3], "", 4096, 0, std::nullopt, song::Profile::Studio).out.size(),
            run(programs[3], "").out.size() + 2 * 11025);
}

TEST(Session, AnEntryMidWayContinuesTheSongFromThere) {
  // Entered at beat 2, "t" has two beats left of its one note; the session
  // from frame 22050 on is the song's export from its beat 2 (frame 44100).
  const track::SongProgram program =
      program_of("# Songs\n## a\n@tempo 120\n@layer s\n@jump b 2\n## b\n@tempo 120\n@layer t\n");
  const Played session = run(program, "");
  const auto b = render::render_song_stereo_with(program, "b", std::nullopt, true);
  ASSERT_TRUE(b);
  // 22050 frames of a, plus b's last two beats of 44100.
  ASSERT_EQ(session.out.size(), 2u * 66150);
  // The session's tail is the first range, so b's export must hold at least 44100 frames past its
  // frame 44100.
  EXPECT_TRUE(std::equal(session.out.begin() + 2 * 22050, session.out.end(), b->begin() + 2 * 44100));
}

TEST(Session, AStartAtAMarkerEntersThereAndWaitsForTheMarkerAhead) {
  // Entered at beat 2 at frame 0: the jump-at at the entry beat is not
  // evaluated, the one at beat 3 is; "at marker six" lands on beat 6.
  const track::SongProgram program = program_of(
      "# Motifs\n## m\n0 0 0.5\n# Songs\n## a\n@tempo 120\n@marker 2 two\n@marker 6 six\n@layer long\n"
      "@jump-at 2 b\n@jump-at 3 b if plays > 5\n## b\n@tempo 120\n@layer s\n# Layers\n## long\nsine 0 0 8\n");
  // The start is at marker two, beat 2, at frame 0. Marker six is four beats later: 4 × 22050 =
  // 88200, shown as bar 2, beat 3.
  const Played played = run(program, "0 jump b at marker six\n", 4096, 0, song::SongPosition(std::string("two")));
  EXPECT_EQ(played.trace, (std::vector<std::string>{
                              "0 0.000s a 1.3 entered a at beat 2 (120 bpm, pass 1)",
                              "22050 0.500s a 1.4 jump-at beat 3: jump to b not taken: plays is 1, needs > 5",
                              "88200 2.000s a 2.3 jump b at marker six",
                              "88200 2.000s b 1.1 entered b at beat 0 (120 bpm, pass 1)",
                              "110250 2.500s b 1.2 end of song",
                              "132300 3.000s b 1.3 end",
                          }));
}

// There are three random conditions in each pass, over up to four passes. Seed 1 twice must give
// one trace, and seeds 1 and 2 must give different ones.
TEST(Session, RandomConditionsFollowTheSeed) {
  const track::SongProgram program = program_of(
      "# Songs\n## a\n@tempo 120\n@layer s\n@jump-at 0.25 z if random < 0.1\n@jump-at 0.5 z if random < 0.1\n"
      "@jump-at 0.75 z if random < 0.1\n@jump a if plays < 4\n## z\n@layer s\n");
  const Played first = run(program, "", 4096, 1);
  EXPECT_EQ(first.trace, run(program, "", 4096, 1).trace);
  EXPECT_NE(first.trace, run(program, "", 4096, 2).trace);
  // A song's own seed wins over the session's.
  const track::SongProgram seeded = program_of(
      "# Songs\n## a\n@tempo 120\n@seed 5\n@layer s\n@jump-at 0.5 z if random < 0.1\n@jump a if plays < 4\n"
      "## z\n@layer s\n");
  // With @seed 5 in the song, the session seed no longer changes the draws, so seeds 1 and 2 trace
  // alike.
  EXPECT_EQ(run(seeded, "", 4096, 1).trace, run(seeded, "", 4096, 2).trace);
}

TEST(Session, FadesMoveParametersOnTheControlGrid) {
  const track::SongProgram program = program_of(
      "# Snapshots\n## calm\nlevel 1\nmood 0.5\n# Songs\n## a\n@tempo 120\n@param level 0\n@param mood 0\n@layer t\n");
  // 0.01 s is 441 frames: 7 steps, at the grid frames 128, 192, ..., 512.
  auto script = parse_script("100 snapshot calm fade 0.01s\n", program.document.sections);
  ASSERT_TRUE(script);
  render::WorkerPool pool(1);
  // The script's commands go in at open, so the fade is known before any frame renders.
  auto session = Session::open(program, SessionSetup{"a", std::nullopt, 0, script->commands, {}, {}}, pool);
  ASSERT_TRUE(session);
  struct Expect {
    std::uint64_t frames;  ///< rendered: the values are those of the last frame
    float level;
    float mood;
  };
  std::vector<float> buffer;
  std::uint64_t done = 0;
  // The command at 100 plus 441 frames ends at 541. The grid frames after 100 up to there are 128,
  // 192, 256, 320, 384, 448 and 512: seven steps, each a seventh of the way. After 129 frames,
  // frame 128 has rendered (1/7); after 200, frame 192 (2/7). After 512 the last rendered frame is
  // 511, so 448 was the last step (6/7). 513 renders frame 512, and the target is reached.
  for (const Expect& e : std::vector<Expect>{{100, 0.0f, 0.0f},
                                             {128, 0.0f, 0.0f},
                                             {129, 1.0f / 7.0f, 0.5f * (1.0f / 7.0f)},
                                             {200, 2.0f / 7.0f, 0.5f * (2.0f / 7.0f)},
                                             {512, 6.0f / 7.0f, 0.5f * (6.0f / 7.0f)},
                                             {513, 1.0f, 0.5f}}) {
    // Each entry renders only the frames since the previous one, so the values are read at exact
    // frame counts.
    buffer.resize(2 * (e.frames - done));
    ASSERT_TRUE(session->render(buffer));
    done = e.frames;
    EXPECT_EQ(session->parameter("level"), e.level) << e.frames;
    EXPECT_EQ(session->parameter("mood"), e.mood) << e.frames;
  }
  // Without a fade the values change at the command's own frame.
  auto at_once = parse_script("100 snapshot calm\n", program.document.sections);
  auto plain = Session::open(program, SessionSetup{"a", std::nullopt, 0, at_once->commands, {}, {}}, pool);
  ASSERT_TRUE(plain);
  // 101 frames include frame 100, where the snapshot applies whole.
  buffer.resize(2 * 101);
  ASSERT_TRUE(plain->render(buffer));
  EXPECT_EQ(plain->parameter("level"), 1.0f);
  EXPECT_EQ(plain->parameter("mood"), 0.5f);
}

TEST(Session, AVolumeBindingFollowsItsParameterOnTheControlGrid) {
  // Gain 0.5 from the binding until the set reaches the grid at frame 1024.
  const track::SongProgram bound = program_of(
      "# Songs\n## a\n@tempo 120\n@param level 1\n@layer v\n# Layers\n## v\n@volume param level 0.5\nsaw 0 0 1\n");
  const track::SongProgram plain =
      program_of("# Songs\n## a\n@tempo 120\n@layer v\n# Layers\n## v\n@volume 0.5\nsaw 0 0 1\n");
  // The first grid point after frame 1000 is 1024, which is 16 × 64.
  const Played session = run(bound, "1000 set level 0\n");
  const auto exported = render::render_song_stereo_with(plain, "a", std::nullopt, true);
  ASSERT_TRUE(exported);
  ASSERT_EQ(session.out.size(), exported->size());
  // Up to frame 1024, the bound gain 1 × 0.5 matches the plain volume 0.5 sample for sample.
  EXPECT_TRUE(std::equal(session.out.begin(), session.out.begin() + 2 * 1024, exported->begin()));
  // Level 0 makes the gain zero, so every later sample is exactly 0.
  EXPECT_TRUE(std::all_of(session.out.begin() + 2 * 1024, session.out.end(), [](float v) { return v == 0.0f; }));
  // The export still sounds just before frame 1024, so the switch shows at that frame and is not
  // hidden in silence.
  EXPECT_NE((*exported)[2 * 1023], 0.0f);
}

TEST(Session, ASongsVolumeBindingDucksItsWholeMixOnTheControlGrid) {
  // Layer volume 0.8 times the song's 0.5 × duck: duck 1 gives 0.4 until the
  // set to 0.5 reaches the grid at frame 1024, then 0.2, exactly half.
  const track::SongProgram ducked = program_of(
      "# Songs\n## a\n@tempo 120\n@param duck 1\n@volume param duck 0.5\n@layer v\n"
      "# Layers\n## v\n@volume 0.8\nsaw 0 0 1\n");
  const track::SongProgram plain =
      program_of("# Songs\n## a\n@tempo 120\n@layer v\n# Layers\n## v\n@volume 0.4\nsaw 0 0 1\n");
  const Played session = run(ducked, "1000 set duck 0.5\n");
  const auto exported = render::render_song_stereo_with(plain, "a", std::nullopt, true);
  ASSERT_TRUE(exported);
  ASSERT_EQ(session.out.size(), exported->size());
  EXPECT_TRUE(std::equal(session.out.begin(), session.out.begin() + 2 * 1024, exported->begin()));
  // The export after the grid point, each sample halved, is what the duck going from 1 to 0.5 must
  // leave.
  std::vector<float> halved(exported->begin() + 2 * 1024, exported->end());
  for (float& v : halved) v *= 0.5f;
  EXPECT_TRUE(std::equal(halved.begin(), halved.end(), session.out.begin() + 2 * 1024));
  EXPECT_NE((*exported)[2 * 1023], 0.0f);
}

TEST(Session, ParameterFiltersFollowTheStore) {
  // Set at frame 0, the value reaches the filter on the first grid point,
  // before any sample: the song sounds as if it had that default.
  const std::string song =
      "# Songs\n## a\n@tempo 120\n@param dark {}\n@layer f\n"
      "# Layers\n## f\n@effect lowpass param dark 9000 300\n@effect highpass param dark 20 800\n"
      "saw 0 0 1\nsaw 0.5 12 1\n";
  // Fills the "{}" placeholder with the given default, giving one program per default value.
  const auto with = [&](const char* value) {
    std::string text = song;
    text.replace(text.find("{}"), 2, value);
    return program_of(text);
  };
  const auto exported = render::render_song_stereo_with(with("0.9"), "a", std::nullopt, true);
  ASSERT_TRUE(exported);
  const Played session = run(with("0.1"), "0 set dark 0.9\n");
  EXPECT_TRUE(session.out == *exported);
  // Without the set, the default 0.1 sounds different, so the equality above is the set's doing.
  EXPECT_FALSE(run(with("0.1"), "").out == *exported);
}

// a jumps to b whichever of its jumps holds, and b always jumps back to a, so both repeat. c has
// no jumps and plays once.
TEST(Session, ASongThatRepeatsForEverIsWarnedOfUnlessTheSessionStops) {
  const track::SongProgram program =
      program_of("# Songs\n## a\n@layer s\n@jump b if plays < 2\n@jump b\n## b\n@layer s\n@jump a\n## c\n@layer s\n");
  EXPECT_EQ(check_session(program, "a", {}),
            (std::vector<std::string>{"song 'a' repeats for ever: end the session with a stop",
                                      "song 'b' repeats for ever: end the session with a stop"}));
  // A stop in the command list, here at 441000 frames (10 s), ends the warnings.
  const std::vector<TimedCommand> stop = {{441000, StopCommand{}, {}}};
  EXPECT_EQ(check_session(program, "a", stop), std::vector<std::string>{});
  EXPECT_EQ(check_session(program, "c", {}), std::vector<std::string>{});
}

TEST(Session, TooManyJumpsWithoutTimePassingIsACycle) {
  // Neither song has a layer, so each jump happens at frame 0. Past 16 of them the run fails, and
  // the message names the frame and the songs passed through.
  const Played result = run(program_of("# Songs\n## a\n@jump b\n## b\n@jump a\n"), "");
  EXPECT_EQ(result.error, "more than 16 jumps at frame 0 without time passing: a -> b -> a");
}

TEST(Session, ACommandThatWaitedForABeatTakesThatBeatsExactTempo) {
  // a ramps from 120 to 180 bpm over 8 beats: beat 4 (frame 78725, a bar
  // line and a marker) is at exactly 150 bpm, the tempo of c throughout.
  const track::SongProgram program = program_of(
      "# Motifs\n## m\n0 0 0.25\n1 7 0.25\n# Songs\n## a\n@tempo 120 180\n@length 8\n@marker 4 four\n@layer hush\n"
      "@jump b tempo ×1 if plays > 5\n## b\n@layer s\n## c\n@tempo 150\n@layer hush\n"
      "# Layers\n## hush\n@volume 0\nsine 0 0 8\n");
  const std::uint64_t beat_four = 78725;
  // A copy entered at c is the reference: the stinger played at once, at a constant 150 bpm.
  auto c = program;
  c.entry = "c";
  const Played held = run(c, "0 stinger m sine at now\n");
  ASSERT_EQ(held.error, "");
  const std::size_t stinger = 2 * 30000;  // the motif and its release, then silence
  // Each script waits for beat 4: the next beat after frame 70000, the next bar line after 30000,
  // and marker four. Each must sound there exactly as the reference does.
  for (const char* script :
       {"70000 stinger m sine\n", "30000 stinger m sine at bar\n", "30000 stinger m sine at marker four\n"}) {
    const Played played = run(program, script);
    ASSERT_EQ(played.error, "") << script;
    // The output must reach past the stinger's span after beat 4, so the comparison stays in
    // range.
    ASSERT_GE(played.out.size(), 2 * beat_four + stinger) << script;
    EXPECT_TRUE(std::equal(held.out.begin(), held.out.begin() + stinger, played.out.begin() + 2 * beat_four)) << script;
  }
  // A jump carrying the tempo enters its target at that beat's tempo.
  EXPECT_EQ(
      run(program, "30000 jump b\n").trace,
      (std::vector<std::string>{"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "78725 1.785s a 2.1 jump b",
                                "78725 1.785s b 1.1 entered b at beat 0 (150 bpm, pass 1)",
                                "96365 2.185s b 1.2 end of song", "143048 3.244s b 1.4 end"}));
}

TEST(Session, ALayerLeftByAJumpRingsOnUntilQuietOrItsUninterruptedEnd) {
  // Left at beat 2 (frame 44100), in a rest after its first note: the
  // layer's effects play on silence, as in the song uninterrupted, until the
  // first whole grid step after the jump below 2^-20, or at most to where
  // the layer would have ended. b adds only silence, which lasts longer.
  const struct {
    const char* what;
    std::string layer;
    bool quiets;  ///< the tail falls quiet before the layer's own end
  } table[] = {
      {"an echo", "@effect echo 0.3 0.3 0.5\nsine 0 0 0.25\nsine 30 7 1\n", true},
      {"an echo on a looped layer", "@effect echo 0.3 0.3 0.5\n@loop 16\nsine 0 0 0.25\nsine 12 7 1\n", true},
      {"a reverb that never fades, on a looped layer", "@effect reverb 1 1 1\n@loop 4\nsine 0 0 0.25\n", false},
  };
  for (const auto& row : table) {
    // a holds layer e alone; b holds one layer at volume 0.
    const track::SongProgram program =
        program_of("# Songs\n## a\n@tempo 120\n@layer e\n## b\n@layer quiet\n# Layers\n## e\n" + row.layer +
                   "## quiet\n@volume 0\nsine 0 0 1\n");
    const auto exported = render::render_song_stereo_with(program, "a", std::nullopt, true);
    ASSERT_TRUE(exported) << row.what;
    const std::uint64_t whole = exported->size() / 2;
    std::uint64_t end = whole;
    // Walks 64-frame steps from 44160, the first grid frame after the jump at 44100 (690 × 64). It
    // looks for the first step in which every sample is below 2^-20 and sets end just past it;
    // only whole steps are checked. If none is found, end stays at the export's length.
    for (std::uint64_t step = 44160; step + 64 <= whole && end == whole; step += 64) {
      const auto quiet = [](float v) { return std::fabs(v) < 0x1p-20f; };
      if (std::all_of(exported->begin() + 2 * step, exported->begin() + 2 * (step + 64), quiet)) end = step + 64;
    }
    // The row's flag says whether a quiet step must be found before the export ends.
    EXPECT_EQ(end < whole, row.quiets) << row.what;
    const std::string script = "44100 jump b at now\n";
    const Played played = run(program, script);
    ASSERT_EQ(played.error, "") << row.what;
    ASSERT_GE(played.out.size(), 2 * end) << row.what;
    // Up to end, the session with the jump equals the uninterrupted export; after that it is only
    // zeros.
    EXPECT_TRUE(std::equal(played.out.begin(), played.out.begin() + 2 * end, exported->begin())) << row.what;
    EXPECT_TRUE(std::all_of(played.out.begin() + 2 * end, played.out.end(), [](float v) { return v == 0.0f; }))
        << row.what;
    // The same output must come from offline runs and live runs, in blocks of 1, 37 and 512.
    for (const std::uint64_t block : {1u, 37u, 512u}) {
      EXPECT_TRUE(run(program, script, block).out == played.out) << row.what << ", blocks of " << block;
      EXPECT_TRUE(run_live(program, script, block).out == played.out) << row.what << ", live in blocks of " << block;
    }
  }
}

TEST(Session, AbsurdTemposPlayAsTheExportAndTellTheirBeatAtOnce) {
  // Beats far beyond what a frame can tell apart: quantising, the status
  // and the trace each take a few lookups, not a walk beat by beat; a beat
  // past the counting range shows as its last (bar 2305843009213693952, beat 4).
  const struct {
    const char* what;
    std::string tempo;
    std::string script;
    std::vector<std::string> trace;
  } table[] = {
      {"10^25 bpm",
       "@tempo 1e25\n",
       "1000 stinger m sine\n",
       {"0 0.000s a 1.1 entered a at beat 0 (1e+25 bpm, pass 1)", "0 0.000s a 1.1 end of song",
        "1000 0.023s a 2305843009213693952.4 stinger m sine", "1000 0.023s a 2305843009213693952.4 end"}},
      {"an infinite tempo",
       "@tempo inf\n",
       "1000 stinger m sine\n",
       {"0 0.000s a 1.1 entered a at beat 0 (inf bpm, pass 1)", "0 0.000s a 1.1 end of song",
        "1000 0.023s a 2305843009213693952.4 stinger m sine", "1000 0.023s a 2305843009213693952.4 end"}},
      {"a tempo binding set to 2 10^30 bpm",
       "@tempo param speed\n@param speed 120\n",
       "1000 set speed 2e30\n100000 stinger m sine at bar\n",
       {"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)", "1000 0.023s a 1.1 set speed 2e+30",
        "88200 2.000s a 2.1 tempo 2e+30 bpm", "88201 2.000s a 2305843009213693952.4 end of song",
        "100000 2.268s a 2305843009213693952.4 stinger m sine at bar", "100000 2.268s a 2305843009213693952.4 end"}},
  };
  for (const auto& row : table) {
    // Layer l has notes at beats 0 and 4; motif m is half a beat.
    const track::SongProgram program = program_of("# Motifs\n## m\n0 0 0.5\n# Songs\n## a\n" + row.tempo +
                                                  "@layer l\n# Layers\n## l\nsine 0 0 1\nsine 4 7 1\n");
    const auto exported = render::render_song_stereo_with(program, "a", std::nullopt, true);
    ASSERT_TRUE(exported) << row.what;
    // Each row is played twice. With an empty script the output must equal the export; with the
    // row's script the trace must match.
    for (const std::string& script : {std::string(), row.script}) {
      auto parsed = parse_script(script, program.document.sections);
      ASSERT_TRUE(parsed) << row.what;
      Played played;
      SessionSetup setup{"a", std::nullopt, 0, parsed->commands, {}, {}};
      setup.trace = [&](const TraceEvent& event) { played.trace.push_back(trace_line(event)); };
      render::WorkerPool pool(1);
      auto session = Session::open(program, std::move(setup), pool);
      ASSERT_TRUE(session) << row.what;
      std::vector<float> buffer(2 * 512);
      while (!session->ended()) {
        ASSERT_TRUE(render_into(*session, buffer, played)) << row.what << ": " << played.error;
        // The status is read after every 512-frame block, so its beat lookup runs at each of these
        // tempos. The binding starts at 120 bpm, so 100 is a floor every row keeps.
        EXPECT_GE(session->status().bpm, 100.0f) << row.what;
      }
      if (script.empty()) {
        EXPECT_TRUE(played.out == *exported) << row.what;
      } else {
        EXPECT_EQ(played.trace, row.trace) << row.what;
      }
    }
  }
}

TEST(Session, AnEchoLongerThanTheLayerAtEntryReturnsAtItsDelayAfterATempoBindingSlowsTheSong) {
  // At 120 bpm the layer is 8 beats, 176400 frames; set to 60 bpm at once,
  // bar 2 on plays at half speed and the layer ends at 264600. The echo of
  // 4.5 s (198450 frames) only fits the slowed layer: the first beat, dry
  // at half level, comes back alone and exactly at 198450, before the last
  // note at 220500.
  const track::SongProgram program = program_of(
      "# Songs\n## a\n@tempo param speed\n@param speed 120\n@layer e\n"
      "# Layers\n## e\n@effect echo 4.5 0 0.5\nsine 0 0 1\nsine 7 0 1\n");
  constexpr std::size_t kDelay = 198450;
  constexpr std::size_t kBeat = 22050;
  for (const std::uint64_t block : {512u, 4096u}) {
    const Played played = run(program, "0 set speed 60\n", block);
    // 264600 frames is where the slowed layer ends.
    ASSERT_EQ(played.out.size(), 2u * 264600) << played.error;
    const auto first = played.out.begin();
    EXPECT_TRUE(std::all_of(first + 2 * kBeat, first + 2 * kDelay, [](float v) { return v == 0.0f; })) << block;
    EXPECT_TRUE(std::equal(first, first + 2 * kBeat, first + 2 * kDelay)) << block;
    // A sample just past the delay's start is not silent, so the equality above does not compare
    // silence with silence.
    EXPECT_NE(played.out[2 * (kDelay + 1)], 0.0f) << block;
  }
}

// Frames convert at 44100 a second: 110250 is 2.500 s, and 158760000 is 3600 s, written
// 01:00:00.000. The last end, 158804099, is 44099 frames past the hour, about 0.99998 s, written
// .999: milliseconds are cut, not rounded. In the text, &, < and > are escaped.
TEST(Session, SubtitlesAreWrittenAsWebVtt) {
  const std::vector<Cue> cues = {
      {0, 44100, "Hello"}, {44100, 88200, "World"}, {110250, 132300, "Again"}, {158760000, 158804099, "a->b & <c>"}};
  EXPECT_EQ(webvtt(cues),
            "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHello\n\n00:00:01.000 --> 00:00:02.000\nWorld\n\n"
            "00:00:02.500 --> 00:00:03.000\nAgain\n\n01:00:00.000 --> 01:00:00.999\na-&gt;b &amp; &lt;c&gt;\n");
}

TEST(Session, TheStatusLineShowsShortValues) {
  // Values print with at most two decimals and no trailing zeros: 0.8189205 gives 0.82 and 126.0
  // gives 126. -0.001 rounds to zero and prints as 0, without a sign.
  const std::pair<float, std::string> cases[] = {
      {0.8189205f, "0.82"}, {126.0f, "126"},   {0.5f, "0.5"},     {0.0f, "0"},
      {-0.001f, "0"},       {-2.25f, "-2.25"}, {1500.0f, "1500"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(status_value(value), text) << value;
}

}  // namespace
}  // namespace melodrome::live
