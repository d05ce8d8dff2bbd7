// Reloading a document while it plays: the new content from the next bar
// line, what rings on from the old, and what is refused.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "live/session_fixture.hpp"
#include "src/live/session.hpp"

namespace melodrome::live {
namespace {

/// A song of eight half-beat notes, one a beat, with the layer's clauses.
std::string eight_notes(const std::string& song_clauses, const std::string& layer_clauses, int pitch) {
  std::string text = "## a\n" + song_clauses + "@layer eight\n# Layers\n## eight\n" + layer_clauses;
  for (int beat = 0; beat < 8; ++beat) text += fmt::format("sine {} {} 0.5\n", beat, pitch);
  return text;
}

/// Plays `program`'s entry song, reloading `reloaded` when the position
/// reaches `at`; blocks of `block` frames, cut there.
Played run_reloading(const track::SongProgram& program, track::SongProgram reloaded, std::uint64_t at,
                     std::uint64_t block) {
  Played result;
  SessionSetup setup;
  setup.song = program.entry;
  setup.trace = [&](const TraceEvent& event) { result.trace.push_back(trace_line(event)); };
  render::WorkerPool pool(block < 512 ? 1 : 2);
  auto session = Session::open(program, std::move(setup), pool);
  EXPECT_TRUE(session);
  std::vector<float> buffer;
  while (!session->ended()) {
    if (session->position() == at) {
      auto shared = std::make_shared<const track::SongProgram>(std::move(reloaded));
      if (auto done = session->reload(std::move(shared)); !done) result.error = message(done.error());
    }
    const std::uint64_t frames = session->position() < at ? std::min(block, at - session->position()) : block;
    buffer.resize(2 * frames);
    if (!render_into(*session, buffer, result)) return result;
  }
  return result;
}

TEST(Session, AReloadContinuesAtTheNextBarWithTheNewContentAtTheSameBeat) {
  // Reloaded at frame 30000, in the first bar: the old content plays up to
  // the bar line at beat 4 (frame 88200), the new from its own beat 4 on.
  const track::SongProgram old_program =
      program_of("# Songs\n" + eight_notes("@tempo 120\n@jump b\n", "", 0) + "# Songs\n## b\n@tempo 120\n@layer s\n");
  const Played old_played = run(old_program, "");
  const struct {
    const char* what;
    std::string song;
    std::uint64_t new_bar;  ///< the frame of beat 4 in the new song
  } table[] = {
      {"a note's pitch", eight_notes("@tempo 120\n", "", 7), 88200},
      {"the layer's volume", eight_notes("@tempo 120\n", "@volume 0.3\n", 0), 88200},
      {"the tempo", eight_notes("@tempo 90\n", "", 0), 117600},
  };
  for (const auto& row : table) {
    const track::SongProgram new_program = program_of("# Songs\n" + row.song);
    const Played new_played = run(new_program, "");
    const Played reloaded = run_reloading(old_program, new_program, 30000, 4096);
    EXPECT_EQ(reloaded.error, "") << row.what;
    ASSERT_EQ(reloaded.out.size(), 2 * 88200 + new_played.out.size() - 2 * row.new_bar) << row.what;
    EXPECT_TRUE(std::equal(reloaded.out.begin(), reloaded.out.begin() + 2 * 88200, old_played.out.begin())) << row.what;
    EXPECT_TRUE(std::equal(reloaded.out.begin() + 2 * 88200, reloaded.out.end(),
                           new_played.out.begin() + static_cast<std::ptrdiff_t>(2 * row.new_bar)))
        << row.what;
    for (const std::uint64_t block : {1u, 37u, 512u}) {
      const Played cut = run_reloading(old_program, new_program, 30000, block);
      EXPECT_TRUE(cut.out == reloaded.out) << row.what << ", blocks of " << block;
      EXPECT_EQ(cut.trace, reloaded.trace) << row.what << ", blocks of " << block;
    }
  }
  // The same pass goes on, and the song's jumps are now the new ones: none.
  const Played reloaded = run_reloading(old_program, program_of("# Songs\n" + table[0].song), 30000, 4096);
  EXPECT_EQ(reloaded.trace, (std::vector<std::string>{"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)",
                                                      "88200 2.000s a 2.1 reload",
                                                      "88200 2.000s a 2.1 entered a at beat 4 (120 bpm, pass 1)",
                                                      "165375 3.750s a 2.4 end of song", "165375 3.750s a 2.4 end"}));
}

TEST(Session, NotesHeldAcrossTheReloadsBarRingOnOnceNotTwice) {
  // A note over both bars, reloaded unchanged in the first: the old note
  // plays on to its end and the new content does not start it again.
  const std::string text = "# Songs\n## a\n@tempo 120\n@layer l\n# Layers\n## l\nsine 0 0 8\nsine 6 7 1\n";
  const track::SongProgram old_program = program_of(text);
  const track::SongProgram new_program = program_of(text);
  const Played reloaded = run_reloading(old_program, new_program, 30000, 512);
  EXPECT_EQ(reloaded.error, "");
  EXPECT_TRUE(reloaded.out == run(old_program, "").out);
}

TEST(Session, AReloadDuringABridgeEntersTheBridgesSongFromTheNewContent) {
  const std::string songs =
      "# Motifs\n## m\n0 12 0.5\n1 7 0.5\n# Songs\n## a\n@tempo 120\n@layer s\n@jump b via m sound sine\n"
      "## b\n@tempo {}\n@layer s\n";
  const auto with_tempo = [&](const char* bpm) {
    std::string text = songs;
    text.replace(text.find("{}"), 2, bpm);
    return program_of(text);
  };
  const track::SongProgram old_program = with_tempo("60");
  const Played reloaded = run_reloading(old_program, with_tempo("90"), 30000, 4096);
  EXPECT_EQ(reloaded.error, "");
  EXPECT_EQ(reloaded.trace,
            (std::vector<std::string>{"0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)",
                                      "22050 0.500s a 1.2 end of song", "22050 0.500s a 1.2 end: jump to b taken",
                                      "22050 0.500s a 1.2 bridge m with sine to b", "110250 2.500s - - reload",
                                      "110250 2.500s b 1.1 entered b at beat 0 (90 bpm, pass 1)",
                                      "139650 3.167s b 1.2 end of song", "139650 3.167s b 1.2 end"}));
}

TEST(Session, AReloadWithoutTheSongPlayingIsRefusedAndTheSessionPlaysOn) {
  const track::SongProgram old_program = program_of("# Songs\n" + eight_notes("@tempo 120\n", "", 0));
  const Played reloaded = run_reloading(old_program, program_of("# Songs\n## b\n@layer s\n"), 30000, 4096);
  EXPECT_EQ(reloaded.error, "the reloaded document has no song 'a'");
  EXPECT_TRUE(reloaded.out == run(old_program, "").out);
}

TEST(Session, ACommandNamingWhatOnlyTheContentWaitingHasIsRefusedBeforeItsBarAndTheMusicPlaysOn) {
  // Reloaded at frame 30000: the new content, which alone has the motif
  // "m2", the sound "bell" and the song "b", plays from the bar line at
  // frame 88200. A command typed then is read against the new document, and
  // carried out only if what plays at its frame has what it names.
  const track::SongProgram old_program = program_of("# Songs\n" + eight_notes("@tempo 120\n", "", 0));
  const track::SongProgram new_program =
      program_of("# Motifs\n## m2\n0 12 0.5\n# Sounds\n## bell\nsine 1\n# Songs\n" +
                 eight_notes("@tempo 120\n", "", 0) + "# Songs\n## b\n@tempo 120\n@layer s\n");
  const struct {
    const char* typed;
    std::vector<std::string> trace;  ///< from the command's frame on
    std::vector<std::string> refused;
    std::size_t logged;
  } table[] = {
      {"stinger m2 sine",
       {"44100 1.000s a 1.3 stinger m2 sine refused: unknown motif 'm2'", "88200 2.000s a 2.1 reload",
        "88200 2.000s a 2.1 entered a at beat 4 (120 bpm, pass 1)", "165375 3.750s a 2.4 end of song",
        "165375 3.750s a 2.4 end"},
       {"'stinger m2 sine' refused: unknown motif 'm2' in the document playing"},
       0},
      {"stinger m2 bell at now",
       {"30000 0.680s a 1.2 stinger m2 bell at now refused: unknown motif 'm2'", "88200 2.000s a 2.1 reload",
        "88200 2.000s a 2.1 entered a at beat 4 (120 bpm, pass 1)", "165375 3.750s a 2.4 end of song",
        "165375 3.750s a 2.4 end"},
       {"'stinger m2 bell at now' refused: unknown motif 'm2' in the document playing"},
       0},
      {"jump b at beat",
       {"44100 1.000s a 1.3 jump b at beat refused: unknown song 'b'", "88200 2.000s a 2.1 reload",
        "88200 2.000s a 2.1 entered a at beat 4 (120 bpm, pass 1)", "165375 3.750s a 2.4 end of song",
        "165375 3.750s a 2.4 end"},
       {"'jump b at beat' refused: unknown song 'b' in the document playing"},
       0},
      // At the bar line the new content comes in first.
      {"jump b",
       {"88200 2.000s a 2.1 reload", "88200 2.000s a 2.1 entered a at beat 4 (120 bpm, pass 1)",
        "88200 2.000s a 2.1 jump b", "88200 2.000s b 1.1 entered b at beat 0 (120 bpm, pass 1)",
        "110250 2.500s b 1.2 end of song", "110250 2.500s b 1.2 end"},
       {},
       1},
      {"stinger m2 bell at bar",
       {"88200 2.000s a 2.1 reload", "88200 2.000s a 2.1 entered a at beat 4 (120 bpm, pass 1)",
        "88200 2.000s a 2.1 stinger m2 bell at bar", "165375 3.750s a 2.4 end of song", "165375 3.750s a 2.4 end"},
       {},
       1},
  };
  for (const auto& row : table) {
    std::vector<std::string> trace;
    SessionSetup setup;
    setup.song = "a";
    setup.trace = [&](const TraceEvent& event) {
      if (event.frame >= 30000) trace.push_back(trace_line(event));
    };
    render::WorkerPool pool(2);
    auto session = Session::open(old_program, std::move(setup), pool);
    ASSERT_TRUE(session);
    std::vector<float> buffer(2 * 30000);
    ASSERT_TRUE(session->render(buffer));
    ASSERT_TRUE(session->reload(std::make_shared<const track::SongProgram>(new_program)));
    auto typed = parse_command(row.typed, new_program.document.sections);
    ASSERT_TRUE(typed) << row.typed;
    typed->frame = session->position();
    ASSERT_TRUE(session->add_command(*typed));
    std::vector<std::string> refused;
    buffer.resize(2 * 4096);
    while (!session->ended()) {
      const auto made = session->render(buffer);
      ASSERT_TRUE(made) << row.typed << ": " << message(made.error());
      for (const SessionError& error : session->take_refused()) refused.push_back(message(error));
    }
    EXPECT_EQ(trace, row.trace) << row.typed;
    EXPECT_EQ(refused, row.refused) << row.typed;
    // The log holds what was carried out.
    EXPECT_EQ(session->commands().size(), row.logged) << row.typed;
  }
}

TEST(Session, AReloadedDocumentIsLetGoOnceNothingPlaysFromIt) {
  // A pluck a beat, each ringing half a second past its beat. "b" is in
  // force from the bar line at frame 88200; "c", reloaded at frame 100000,
  // from the next, at 176400, where b's pluck of beat 7 still rings, up to
  // frame 198450.
  std::string song = "# Songs\n## a\n@tempo 120\n@layer plucks\n# Layers\n## plucks\n";
  for (int beat = 0; beat < 16; ++beat) song += fmt::format("pluck {} 0 1\n", beat);
  const track::SongProgram first = program_of(song);
  SessionSetup setup;
  setup.song = "a";
  render::WorkerPool pool(2);
  auto session = Session::open(first, std::move(setup), pool);
  ASSERT_TRUE(session);
  std::vector<float> buffer;
  const auto render_to = [&](std::uint64_t frame) {
    buffer.resize(2 * (frame - session->position()));
    ASSERT_TRUE(session->render(buffer));
  };
  render_to(30000);
  // A second reload before the bar line replaces the first, which goes at once.
  auto replaced = std::make_shared<const track::SongProgram>(program_of(song));
  const std::weak_ptr<const track::SongProgram> replaced_seen = replaced;
  ASSERT_TRUE(session->reload(std::move(replaced)));
  auto b = std::make_shared<const track::SongProgram>(program_of(song));
  const std::weak_ptr<const track::SongProgram> b_seen = b;
  ASSERT_TRUE(session->reload(std::move(b)));
  EXPECT_TRUE(replaced_seen.expired());
  render_to(100000);
  ASSERT_TRUE(session->reload(std::make_shared<const track::SongProgram>(program_of(song))));
  render_to(190000);
  EXPECT_FALSE(b_seen.expired());  // its last pluck rings
  render_to(210000);
  EXPECT_TRUE(b_seen.expired());
}

}  // namespace
}  // namespace melodrome::live
