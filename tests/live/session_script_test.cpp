// Session scripts: every command with its clauses and defaults, times in
// frames or exact seconds, and one precise line for each mistake.
#include "src/live/session_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/text/parse_error.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::live {
namespace {

// Builds the document the script tests read names from: snapshot "calm", motif "hit", sound
// "bell", songs "intro" and "outro", and layer "l". A parse failure is reported through
// EXPECT_TRUE, and an empty TrackDocument is returned, so the calling test fails on its own
// assertions instead of dereferencing an empty result.
track::TrackDocument document() {
  auto parsed = track::TrackDocument::parse_with(
      "# Snapshots\n## calm\nmood 0\n# Motifs\n## hit\n0 0 1\n# Sounds\n## bell\nsine 1\n"
      "# Songs\n## intro\n@layer l\n## outro\n@layer l\n# Layers\n## l\nsine 0 0 1\n",
      false);
  EXPECT_TRUE(parsed);
  return parsed ? std::move(*parsed) : track::TrackDocument{};
}

// Times in seconds become frames at 44100 per second: 0.7s is 30870, 1.5s is 66150, 10s is 441000
// and 20s is 882000. Whole-line comments, trailing "#" comments and blank lines are skipped. "20s
// stop at " and "bar" are two adjacent literals that join into one line.
TEST(SessionScript, ReadsEveryCommandWithItsDefaults) {
  const track::TrackDocument doc = document();
  const auto script = parse_script(
      "# a comment\nseed 7\nsong outro\n0 set mood 0.2   # trailing comment\n\n0.7s stinger hit bell\n"
      "1.5s stinger hit sine at now\n88200 snapshot calm fade 2s at bar\n10s jump intro at marker drop\n20s stop at "
      "bar\n"
      "20s set mood 1 fade 4b at marker\n",
      doc.sections);
  ASSERT_TRUE(script) << track::message(script.error());
  EXPECT_EQ(script->seed, 7u);
  EXPECT_EQ(script->song, "outro");
  using K = Quantise::Kind;
  // These are the defaults without an "at" clause: set quantises to Now and stinger to Beat. A
  // bare "at marker" keeps an empty marker name. "fade 2s" gives Duration{2, false} and "fade 4b"
  // gives Duration{4, true}, so the flag marks beats.
  const std::vector<TimedCommand> expected = {
      {0, SetCommand{"mood", 0.2f, std::nullopt}, {K::Now, ""}},
      {30870, StingerCommand{"hit", "bell"}, {K::Beat, ""}},
      {66150, StingerCommand{"hit", "sine"}, {K::Now, ""}},
      {88200, SnapshotCommand{"calm", Duration{2.0f, false}}, {K::Bar, ""}},
      {441000, JumpCommand{"intro"}, {K::Marker, "drop"}},
      {882000, StopCommand{}, {K::Bar, ""}},
      {882000, SetCommand{"mood", 1.0f, Duration{4.0f, true}}, {K::Marker, ""}},
  };
  EXPECT_EQ(script->commands, expected);
  EXPECT_EQ(command_text(expected[3].command, expected[3].at), "snapshot calm fade 2s at bar");
  EXPECT_EQ(command_text(expected[1].command, expected[1].at), "stinger hit bell");
  EXPECT_EQ(command_text(expected[4].command, expected[4].at), "jump intro at marker drop");
}

// The case table shows that a time is cut down to a whole frame, not rounded. 0.0000227s is
// 1.00107 frames and gives 1, while 0.0000226s is 0.99666 frames and gives 0.
TEST(SessionScript, TimesInSecondsAreExactFromTheDigits) {
  for (const auto& [text, frames] : std::vector<std::pair<std::string, std::uint64_t>>{{"0.7s", 30870},
                                                                                       {"1s", 44100},
                                                                                       {".5s", 22050},
                                                                                       {"2.s", 88200},
                                                                                       {"0.0000227s", 1},
                                                                                       {"0.0000226s", 0},
                                                                                       {"12345", 12345}}) {
    EXPECT_EQ(parse_time(text), frames) << text;
  }
  // A time without the "s" must be a whole frame count, so "1.2" is refused. Signs, exponents,
  // commas and a bare "s" are refused too, each giving nullopt.
  for (const char* bad : {"s", "1.2", "-1s", "1e3s", "1,5s", "x"}) EXPECT_EQ(parse_time(bad), std::nullopt) << bad;
}

// Each mistake stops the parse with a message that starts with its line number. 536870903 frames
// is the largest time accepted. 418293516410647.5s times 44100 comes close to 2^64 frames, and
// 18446744073709551615s is 2^64-1 seconds. Both must still give the same over-limit message.
TEST(SessionScript, MistakesNameTheirLine) {
  const track::TrackDocument doc = document();
  // Suggestions come from the closest known name. A swap of two adjacent letters, as in "oturo",
  // counts as one slip. A header such as "seed" after a timed line is an unknown command. A
  // position needs "at", so "stop now" is unexpected.
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {"0 play intro", "line 1: unknown command 'play'"},
           {"warp 3", "line 1: unknown command 'warp'"},
           {"\n1.5 stop", "line 2: invalid time '1.5' (a frame count or seconds such as 1.5s)"},
           {"10 stop\n5 stop", "line 2: time '5' is earlier than the previous line"},
           // Past what a render can hold, and near 2^64 frames, where the seconds once wrapped.
           {"536870904 stop", "line 1: time '536870904' is past 536870903 frames, the most a WAV file can hold"},
           {"418293516410647.5s stop",
            "line 1: time '418293516410647.5s' is past 536870903 frames, the most a WAV file can hold"},
           {"18446744073709551615s stop",
            "line 1: time '18446744073709551615s' is past 536870903 frames, the most a WAV file can hold"},
           {"0 jump bridge", "line 1: unknown song 'bridge'"},
           {"song bridge", "line 1: unknown song 'bridge'"},
           {"0 snapshot storm", "line 1: unknown snapshot 'storm'"},
           {"0 stinger boom bell", "line 1: unknown motif 'boom'"},
           {"0 stinger hit gong", "line 1: unknown sound 'gong'"},
           // A slip ends with the closest name; a swap of two letters is one slip.
           {"0 jump oturo", "line 1: unknown song 'oturo' (did you mean 'outro'?)"},
           {"song intr", "line 1: unknown song 'intr' (did you mean 'intro'?)"},
           {"0 snapshot clam", "line 1: unknown snapshot 'clam' (did you mean 'calm'?)"},
           {"0 stinger hti bell", "line 1: unknown motif 'hti' (did you mean 'hit'?)"},
           {"0 stinger hit bel", "line 1: unknown sound 'bel' (did you mean 'bell'?)"},
           {"0 stinger hit sien", "line 1: unknown sound 'sien' (did you mean 'sine'?)"},
           {"0 set mood", "line 1: set needs a value"},
           {"0 set", "line 1: set needs a parameter"},
           {"0 set mood x", "line 1: invalid number for set: 'x'"},
           {"0 stinger hit", "line 1: stinger needs a sound"},
           {"0 set mood 1 fade", "line 1: fade needs a duration"},
           {"0 set mood 1 fade 2", "line 1: invalid duration '2' (write seconds as 2s or beats as 4b)"},
           {"0 stop at noon", "line 1: unknown position 'noon' (now, beat, bar or marker)"},
           {"0 stop at bra", "line 1: unknown position 'bra' (did you mean 'bar'?)"},
           {"0 stop now", "line 1: unexpected 'now'"},
           {"0 stop\nseed 3", "line 2: unknown command 'seed'"},
           {"seed -1", "line 1: invalid number for seed: '-1'"},
       }) {
    // Every entry must fail to parse. The whole message is compared, not only its line number.
    const auto script = parse_script(text, doc.sections);
    ASSERT_FALSE(script) << text;
    EXPECT_EQ(track::message(script.error()), error) << text;
  }
}

// Reach is judged from the entry song "explore". Its @jump-at adds "combat", so "danger", "heat",
// "halfway" and "turn" pass. The second script passes because its jump command makes "secret",
// with "fury" and "hidden", reachable. Without that jump, "fury", "rage" and "hidden" are refused.
TEST(SessionScript, NamesNoSongTheSessionCanReachHoldsAreRefusedWithTheClosest) {
  // explore reaches combat by its jump-at; secret only by a jump command.
  auto doc = track::TrackDocument::parse_with(
      "# Snapshots\n## calm\ndanger 0\n## rage\nfury 1\n# Motifs\n## hit\n0 0 1\n"
      "# Songs\n## explore\n@param danger 0\n@marker 4 turn\n@jump-at turn combat\n@layer l\n"
      "## combat\n@param heat 0\n@marker 2 halfway\n@layer l\n"
      "## secret\n@param fury 0\n@marker 1 hidden\n@layer l\n# Layers\n## l\nsine 0 0 1\n",
      false);
  ASSERT_TRUE(doc);
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {"0 set danger 1\n1 set heat 1 at marker halfway\n2 snapshot calm at marker turn", ""},
           {"0 jump secret\n1s set fury 1 fade 1s\n2s snapshot rage\n3s stinger hit sine at marker hidden", ""},
           {"0 set danger 1\n2s set dangr 1",
            "line 2: parameter 'dangr' is declared by no song the session can reach (did you mean 'danger'?)"},
           {"0 set fury 1", "line 1: parameter 'fury' is declared by no song the session can reach"},
           {"0 snapshot rage", "line 1: snapshot 'rage' sets no parameter a song the session can reach declares"},
           {"0 jump combat at marker halfwya",
            "line 1: marker 'halfwya' is in no song the session can reach (did you mean 'halfway'?)"},
           {"0 stinger hit sine at marker hidden", "line 1: marker 'hidden' is in no song the session can reach"},
       }) {
    const auto script = parse_script(text, doc->sections);
    ASSERT_TRUE(script) << track::message(script.error());
    // check_script_reach runs only on scripts that parsed. A script that parses can still be
    // refused for naming a parameter, snapshot or marker that no reachable song has.
    const auto checked = check_script_reach(*script, doc->sections, "explore");
    EXPECT_EQ(checked ? "" : track::message(checked.error()), error) << text;
  }
  // At the prompt the same refusal names no line.
  const auto typed = parse_command("set dangr 1", doc->sections);
  ASSERT_TRUE(typed);
  // With an empty command list, only "explore" and "combat" are reachable. So "dangr" is refused,
  // with "danger" as the closest name, and the message names no line.
  const auto refused =
      check_reach(*typed, doc->sections, reachable_songs(doc->sections, "explore", std::vector<TimedCommand>{}), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(track::message(refused.error()),
            "parameter 'dangr' is declared by no song the session can reach (did you mean 'danger'?)");
  // A jump command to "secret" adds it to the reachable set. The expected order here is the entry,
  // then the jump target, then the @jump-at target.
  EXPECT_EQ(reachable_songs(doc->sections, "explore", std::vector<TimedCommand>{{0, JumpCommand{"secret"}, {}}}),
            (std::vector<std::string>{"explore", "secret", "combat"}));
}

// Reading a script and writing it back with script_text must give the text byte for byte. "start"
// is kept as its text, "2.5". The stinger keeps "at now" because that is not its Beat default.
TEST(SessionScript, ALogIsAScriptThatReadsBackAsWritten) {
  const track::TrackDocument doc = document();
  const std::string text =
      "seed 7\nsong outro\nstart 2.5\n0 set mood 0.1\n30870 stinger hit bell at now\n"
      "88200 snapshot calm fade 1.5b at marker drop\n88200 jump intro\n90000 stop\n";
  const auto script = parse_script(text, doc.sections);
  ASSERT_TRUE(script) << track::message(script.error());
  EXPECT_EQ(script->start, "2.5");
  EXPECT_EQ(script_text(*script), text);
}

// A typed command has no time field: leading and trailing spaces are trimmed and its frame is 0.
// The caller sets the frame, as the reload test does from the session position.
TEST(SessionScript, ACommandTypedAtThePromptHasNoTimeAndItsMistakesNoLine) {
  const track::TrackDocument doc = document();
  const auto typed = parse_command("  jump outro at marker end ", doc.sections);
  ASSERT_TRUE(typed);
  EXPECT_EQ(*typed, (TimedCommand{0, JumpCommand{"outro"}, {Quantise::Kind::Marker, "end"}}));
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {"", "a command must follow the time"},
           {"jump bridge", "unknown song 'bridge'"},
           {"0 stop", "unknown command '0'"},
       }) {
    // Prompt errors carry no "line N:" prefix. A leading number is read as the command name, so "0
    // stop" fails as an unknown command "0". Empty input gives the same message the script parser
    // uses when nothing follows a time.
    const auto failed = parse_command(text, doc.sections);
    ASSERT_FALSE(failed) << text;
    EXPECT_EQ(track::message(failed.error()), error) << text;
  }
}

}  // namespace
}  // namespace melodrome::live
