// melodrome-play end to end: the example's session rendered with its
// subtitles, an uninterrupted song rendered as the renderer exports it, and
// one line for each document or script a session cannot play.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "src/export/exports.hpp"
#include "src/track/song_program.hpp"
#include "test_files.hpp"

namespace melodrome::live {
namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::ScratchDir;
using testing_cli::run_cli;

// Each usage error below ends with exactly this text after its own line, and --help must begin
// with it. Any change to the program's usage string must therefore be made here too, character for
// character.
const std::string kUsage =
    "Usage: melodrome-play <input.track> [--render <out.wav|out.mp3>] [--length <time>] [--session <script>] "
    "[--song <name>] [--start <marker|beat>] [--seed <n>] [--profile <name>] [--log <file>] [--record <out.wav>] "
    "[--subtitles-out "
    "<file.vtt>] "
    "[--loudness] [--watch] [--device <name>] [--latency <ms>] [--list-devices] [--trace]\n";

// Binary mode writes the newlines exactly as given, so each document is read back just as the test
// wrote it.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// run_cli is given the scratch directory as the place to run, so the relative output names
// ruins.wav and ruins.vtt land there. The inputs are absolute paths into the source tree's
// examples.
TEST(PlayCli, TheExampleSessionPlaysWithItsSubtitles) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  const fs::path examples = fs::path(SOURCE_DIR) / "examples";
  const auto run = run_cli({(examples / "ruins.track").string(), "--session", (examples / "ruins.session").string(),
                            "--render", "ruins.wav", "--subtitles-out", "ruins.vtt"},
                           dir);
  EXPECT_EQ(run.status, 0) << run.err;
  // On success stderr holds only this line, with the input path as given, a U+2192 arrow and the
  // output name.
  EXPECT_EQ(run.err, "Rendered " + (examples / "ruins.track").string() + " \u2192 ruins.wav\n");
  // 96 bpm to the bridge at 10 s; the bridge's two beats at 126 bpm; combat
  // at 126 bpm, then 140 from its second bar; the victory bridge's two beats
  // at 105 bpm; explore again, stopped at the bar after 36 s (37.990 s), its
  // tails ringing out after it, under the last subtitle.
  EXPECT_EQ(read_text(dir / "ruins.vtt"),
            "WEBVTT\n\n00:00:00.000 --> 00:00:05.000\nThe ruins are quiet.\n\n"
            "00:00:05.000 --> 00:00:10.000\nSomething stirs in the dark.\n\n"
            "00:00:11.428 --> 00:00:13.333\nAmbush!\n\n00:00:15.047 --> 00:00:16.761\nAmbush!\n\n"
            "00:00:18.476 --> 00:00:20.190\nAmbush!\n\n00:00:23.047 --> 00:00:27.619\nThe ruins are quiet.\n\n"
            "00:00:27.619 --> 00:00:32.190\nSomething stirs in the dark.\n\n"
            "00:00:32.190 --> 00:00:38.279\nThe ruins are quiet.\n");
  // 1688144 frames after the 68-byte header.
  EXPECT_EQ(fs::file_size(dir / "ruins.wav"), 68u + 8u * 1688144u);
}

// Each row renders the document's entry song twice, through the player and through export_wav with
// the row's profile, and the two files must match byte for byte. The first row gives no --profile,
// so it is held to the profile the document itself carries.
TEST(PlayCli, AnUninterruptedSongIsWrittenAsTheRendererExportsIt) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  const fs::path input = fs::path(SOURCE_DIR) / "examples" / "first_light.track";
  const auto program = track::SongProgram::load(input);
  ASSERT_TRUE(program);
  // The option stands anywhere on the line, as the renderer's does.
  const struct {
    std::vector<std::string> args;
    // The profile the reference export is made with, so the player must have chosen the same one
    // from its arguments.
    song::Profile profile;
  } table[] = {
      {{input.string(), "--render", "played.wav"}, program->profile},
      {{"--profile", "studio", input.string(), "--render", "played.wav"}, song::Profile::Studio},
      {{input.string(), "--render", "played.wav", "--profile", "exact"}, song::Profile::Exact},
  };
  for (const auto& row : table) {
    const auto run = run_cli(row.args, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // played.wav and exported.wav are overwritten on every row, so each comparison sees only that
    // row's two renders.
    ASSERT_TRUE(
        exporter::export_wav(*program, program->entry, program->base_directory, dir / "exported.wav", {}, row.profile));
    // read_text takes whole files, so == compares every byte, header included. args[0] names the
    // row in the failure message.
    EXPECT_TRUE(read_text(dir / "played.wav") == read_text(dir / "exported.wav")) << row.args[0];
  }
}

// Each case must exit with status 1 and print exactly the expected stderr. Option errors start
// with 'melodrome-play:' and end with the usage text. Document and script errors start with
// 'Loading' plus the file. A missing start marker starts with 'Rendering' plus the output, and a
// device error with 'Playing'.
TEST(PlayCli, WhatASessionCannotPlayIsOneLine) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  // The one layer, l, shared by every document below, so each document differs only in the name it
  // gets wrong.
  const std::string layers = "# Layers\n## l\nsine 0 0 1\n";
  // A jump-at whose target song the document does not have.
  write(dir / "target.track", "# Songs\n## a\n@layer l\n@jump-at 1 nowhere\n" + layers);
  // A jump via motif rise in a document that declares no motifs at all.
  write(dir / "motif.track", "# Songs\n## a\n@layer l\n@jump b via rise sound sine\n## b\n@layer l\n" + layers);
  // Here the motif exists, but the sound named for it does not.
  write(dir / "sound.track",
        "# Motifs\n## rise\n0 0 1\n# Songs\n## a\n@layer l\n@jump b via rise sound gong\n## b\n@layer l\n" + layers);
  // b is reached only by a's jump, and the error is reported against b, whose layer is missing.
  write(dir / "layer.track", "# Songs\n## a\n@layer l\n@jump b\n## b\n@layer missing\n" + layers);
  write(dir / "ok.track", "# Songs\n## a\n@layer l\n" + layers);
  // a jumps to b while plays < 2 and then unconditionally, b returns to a, and c jumps to itself.
  // No path ever stops, so a render starting at a names 'a' and 'b', and one starting at c names
  // 'c' alone.
  write(dir / "loops.track",
        "# Songs\n## a\n@layer l\n@jump b if plays < 2\n@jump b\n## b\n@layer l\n@jump a\n## c\n@layer l\n@jump c\n" +
            layers);
  write(dir / "bad.session", "0 set x 1\n1s play a\n");
  // Declares danger, which typo.session sets correctly at 0 and then misspells at 2 s.
  write(dir / "param.track", "# Songs\n## a\n@param danger 0\n@layer l\n" + layers);
  // Misspelt names in the document end with the closest one, as the checker's do.
  write(dir / "close.track",
        "# Motifs\n## rise\n0 0 1\n# Songs\n## intro\n@layer l\n@jump outro via rsie sound sine\n"
        "## outro\n@layer l\n@jump intr\n## coda\n@layer ll\n" +
            layers);
  // A marker called drop, for the misspelt --start dorp. ok.track has no markers, so its --start
  // drop gets no suggestion.
  write(dir / "marker.track", "# Songs\n## a\n@marker 2 drop\n@layer l\n" + layers);
  write(dir / "typo.session", "0 set danger 1\n2s set dangr 1\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The cases share one scratch directory and the name o.wav, which the check after the loop
  // relies on.
  for (const Case& c : std::vector<Case>{
           {{}, "melodrome-play: no input given\n" + kUsage},
           {{"ok.track", "--device", "nowhere"},
            "Playing ok.track: no audio output device 'nowhere' (melodrome-play --list-devices names them)\n"},
           {{"ok.track", "--render", "o.wav", "--record", "r.wav"},
            "melodrome-play: --render plays no sound card: --record, --watch, --device and --latency do not go with "
            "it\n" +
                kUsage},
           {{"ok.track", "--latency", "0"},
            "melodrome-play: invalid number for --latency: '0' (milliseconds, above 0 and up to 10000)\n" + kUsage},
           {{"ok.track", "--render", "o.wav", "--profile", "loud"},
            "melodrome-play: unknown profile 'loud' (expected exact or studio)\n" + kUsage},
           {{"ok.track", "--render", "o.wav", "--seed", "x"},
            "melodrome-play: invalid number for --seed: 'x' (a whole number up to 4294967295)\n" + kUsage},
           {{"missing.track", "--render", "o.wav"},
            "Loading missing.track: import 'missing.track': read error: No such file or directory\n"},
           {{"ok.track", "--render", "o.wav", "--session", "bad.session"},
            "Loading bad.session: line 2: unknown command 'play'\n"},
           {{"ok.track", "--render", "o.wav", "--song", "b"}, "Loading ok.track: unknown song 'b'\n"},
           {{"ok.track", "--render", "o.wav", "--song", "ab"},
            "Loading ok.track: unknown song 'ab' (did you mean 'a'?)\n"},
           {{"close.track", "--render", "o.wav"},
            "Loading close.track: song 'intro': unknown motif 'rsie' in a via (did you mean 'rise'?)\n"},
           {{"close.track", "--render", "o.wav", "--song", "outro"},
            "Loading close.track: song 'outro': jump to unknown song 'intr' (did you mean 'intro'?)\n"},
           {{"close.track", "--render", "o.wav", "--song", "coda"},
            "Loading close.track: song 'coda': unknown layer 'll' (did you mean 'l'?)\n"},
           {{"marker.track", "--render", "o.wav", "--start", "dorp"},
            "Rendering o.wav: song 'a' has no marker 'dorp' (did you mean 'drop'?)\n"},
           {{"param.track", "--render", "o.wav", "--session", "typo.session"},
            "Loading typo.session: line 2: parameter 'dangr' is declared by no song the session can reach (did you "
            "mean 'danger'?)\n"},
           {{"target.track", "--render", "o.wav"}, "Loading target.track: song 'a': jump to unknown song 'nowhere'\n"},
           {{"motif.track", "--render", "o.wav"}, "Loading motif.track: song 'a': unknown motif 'rise' in a via\n"},
           {{"sound.track", "--render", "o.wav"}, "Loading sound.track: song 'a': unknown sound 'gong' in a via\n"},
           {{"layer.track", "--render", "o.wav"}, "Loading layer.track: song 'b': unknown layer 'missing'\n"},
           {{"ok.track", "--render", "o.wav", "--start", "drop"}, "Rendering o.wav: song 'a' has no marker 'drop'\n"},
           {{"ok.track", "--render", "o.ogg"},
            "melodrome-play: unsupported output 'o.ogg' for --render (use .wav or .mp3)\n" + kUsage},
           {{"ok.track", "--render", "o.wav", "--length", "2 s"},
            "melodrome-play: invalid time for --length: '2 s' (frames, or seconds as 2.5s)\n" + kUsage},
           {{"ok.track", "--length", "2s"}, "melodrome-play: --length caps a render: give --render\n" + kUsage},
           {{"ok.track", "--loudness"}, "melodrome-play: --loudness measures a render: give --render\n" + kUsage},
           // Rendered, the session would run until the WAV file is full.
           {{"loops.track", "--render", "o.wav"},
            "Loading loops.track: songs 'a', 'b' repeat for ever with no stop: the render would run until the WAV "
            "file is full (end the session with a stop, or cap the render with --length <time>)\n"},
           {{"loops.track", "--render", "o.wav", "--song", "c"},
            "Loading loops.track: song 'c' repeats for ever with no stop: the render would run until the WAV file "
            "is full (end the session with a stop, or cap the render with --length <time>)\n"},
       }) {
    const auto run = run_cli(c.args, dir);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
  }
  // No failure, whether found while parsing options, loading or looking up the start marker, may
  // leave an o.wav behind.
  EXPECT_FALSE(fs::exists(dir / "o.wav"));
}

// Warnings about the document go to stderr before the trace, and the render still succeeds. Each
// trace line gives the frame, the seconds, the song, bar.beat and the event. Frame 100 at 44100 Hz
// prints as 0.002s. The layer's single beat at 120 bpm ends the song at frame 22050, 0.500s.
TEST(PlayCli, WarningsDoNotStopTheSessionAndTheTraceFollows) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  write(dir / "w.track",
        "# Snapshots\n## s\nmood 1\nglow 1\n# Songs\n## a\n@param mood 0\n@layer l\n@jump-at drop a\n"
        "# Layers\n## l\nsine 0 0 1\n");
  // The set at frame 100 must appear in the trace between entering the song and its end.
  write(dir / "s.session", "seed 1\n100 set mood 0.5\n");
  const auto run = run_cli({"w.track", "--render", "o.wav", "--session", "s.session", "--trace", "--seed", "2"}, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "w.track: warning: song 'a': jump-at at marker 'drop', which the song lacks; it is never taken\n"
            "w.track: warning: snapshot 's': no song declares parameter 'glow'\n"
            "0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)\n"
            "100 0.002s a 1.1 set mood 0.5\n"
            "22050 0.500s a 1.2 end of song\n"
            "22050 0.500s a 1.2 end\n"
            "Rendered w.track \u2192 o.wav\n");
  // A song that repeats for ever is played, with a word on how to end it.
  write(dir / "loop.track", "# Songs\n## a\n@layer l\n@jump a if plays < 2\n@jump a\n# Layers\n## l\nsine 0 0 1\n");
  // The stop at 3 s gives 3 × 44100 = 132300 frames, 8 bytes each after the 68-byte header.
  write(dir / "stop.session", "3s stop\n");
  const auto looped = run_cli({"loop.track", "--render", "o.wav", "--session", "stop.session"}, dir);
  EXPECT_EQ(looped.status, 0);
  // With the session stopping the loop, the only output on stderr is the success line.
  EXPECT_EQ(looped.err, "Rendered loop.track \u2192 o.wav\n");
  EXPECT_EQ(fs::file_size(dir / "o.wav"), 68u + 8u * 132300u);
}

// --length takes a bare number as frames, or seconds with an s suffix: 1.5s is 1.5 × 44100 = 66150
// frames.
TEST(PlayCli, LengthCapsARender) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  write(dir / "loop.track", "# Songs\n## a\n@layer l\n@jump a\n# Layers\n## l\nsine 0 0 1\n");
  write(dir / "ok.track", "# Songs\n## a\n@layer l\n# Layers\n## l\nsine 0 0 1\n");
  const struct {
    std::vector<std::string> args;
    std::uint64_t frames;
  } cases[] = {
      // A session that repeats for ever is played as long as asked, without a warning.
      {{"loop.track", "--length", "1.5s"}, 66150},
      {{"loop.track", "--length", "100"}, 100},
      // A session that ends sooner is not padded.
      {{"ok.track", "--length", "2s"}, 22050},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // --render goes after --length, so the order of options is exercised too.
    args.insert(args.end(), {"--render", "o.wav"});
    const auto run = run_cli(args, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Rendered " + c.args[0] + " \u2192 o.wav\n");
    // c.args[2] is the --length value, so it names the failing case.
    EXPECT_EQ(fs::file_size(dir / "o.wav"), 68u + 8u * c.frames) << c.args[2];
  }
}

// Skipped without ffmpeg. A capped MP3 render must decode to exactly the frames asked for, and an
// uncapped render must equal export_mp3's file byte for byte.
TEST(PlayCli, AnMp3RenderIsTheRenderersMp3) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  const fs::path input = fs::path(SOURCE_DIR) / "examples" / "first_light.track";
  const auto run = run_cli({input.string(), "--render", "played.mp3", "--length", "3s"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Rendered " + input.string() + " \u2192 played.mp3\n");
  // ffmpeg reads it as MP3 and gives back the frames rendered, as 16-bit
  // stereo, as it does the renderer's own MP3 of the same frames.
  const std::string decode = "cd " + testing_cli::shell_quote(dir.string()) +
                             " && ffmpeg -nostdin -v error -y -i played.mp3 -f s16le -c:a pcm_s16le played.pcm"
                             " && ffprobe -v error -show_entries stream=codec_name -of csv=p=0 played.mp3 >codec";
  // Decodes to raw 16-bit samples with no container, and asks ffprobe for the stream's codec name.
  ASSERT_EQ(std::system(decode.c_str()), 0);
  EXPECT_EQ(read_text(dir / "codec"), "mp3\n");
  // 3 s is 132300 frames, and 16-bit stereo takes 4 bytes a frame.
  EXPECT_EQ(fs::file_size(dir / "played.pcm"), 4u * 132300u);
  // The whole song, uncapped, is byte for byte the renderer's MP3.
  ASSERT_EQ(run_cli({input.string(), "--render", "whole.mp3"}, dir).status, 0);
  const auto program = track::SongProgram::load(input);
  ASSERT_TRUE(program);
  // The reference uses the entry song, base directory and profile the player picks when none is
  // given on the command line.
  ASSERT_TRUE(exporter::export_mp3(*program, program->entry, program->base_directory, dir / "exported.mp3", {},
                                   program->profile));
  EXPECT_TRUE(read_text(dir / "whole.mp3") == read_text(dir / "exported.mp3"));
}

// With --loudness the player prints loudness_line for its output after the success line. The
// figures must equal those the exporter reports into the Loudness that Delivery points at.
TEST(PlayCli, ARenderIsMeasuredAsTheRendererMeasuresItsExport) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  const fs::path input = fs::path(FIXTURES_DIR) / "cli" / "loudness.track";
  const auto program = track::SongProgram::load(input);
  ASSERT_TRUE(program);
  for (const std::string output : {"played.wav", "played.mp3"}) {
    const auto run = run_cli({input.string(), "--loudness", "--render", output}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    exporter::Loudness exported;
    const exporter::Delivery delivery{1.0f, &exported};
    // export_mp3 and export_wav take the same arguments, so one call covers whichever one the
    // output's extension selects.
    const auto export_song = output.ends_with(".mp3") ? exporter::export_mp3 : exporter::export_wav;
    // Only the measured figures in exported are compared, not the file written to dir /
    // "exported".
    ASSERT_TRUE(export_song(*program, program->entry, program->base_directory, dir / "exported", {},
                            song::Profile::Exact, nullptr, delivery));
    EXPECT_EQ(run.err, "Rendered " + input.string() + " \u2192 " + output + "\n" +
                           exporter::loudness_line(output, exported) + "\n");
  }
}

// The player's own run, with its status taken straight from the shell rather than through run_cli.
TEST(PlayCli, ATraceReaderThatLeavesEndsTheRunInOrder) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  // A song that repeats for an hour, traced into a reader that takes one line
  // and goes: the next line cannot be written, and the run ends there.
  write(dir / "loop.track", "# Songs\n## a\n@layer l\n@jump a\n# Layers\n## l\nsine 0 0 1\n");
  write(dir / "hour.session", "3600s stop\n");
  // 2>&1 >/dev/null sends stderr, and so only the trace, into the pipe, and drops stdout. head
  // keeps one line and exits, so a later trace write has no reader. timeout 120 bounds the
  // hour-long session if the run did not end there.
  const std::string command = "cd " + testing_cli::shell_quote(dir.string()) + " && timeout 120 " +
                              testing_cli::shell_quote(MELODROME_EXE) +
                              " loop.track --render o.wav --session hour.session --trace 2>&1 >/dev/null | head -1"
                              " >first; echo \"${PIPESTATUS[0]}\" >status";
  // PIPESTATUS is a bash array holding the player's status rather than head's, hence bash -c. The
  // command as a whole must exit with status 0.
  ASSERT_EQ(std::system(("bash -c " + testing_cli::shell_quote(command)).c_str()), 0);
  EXPECT_EQ(read_text(dir / "first"), "0 0.000s a 1.1 entered a at beat 0 (120 bpm, pass 1)\n");
  // The player must end with status 1 once its trace cannot be written, and leave no o.wav.
  EXPECT_EQ(read_text(dir / "status"), "1\n");
  EXPECT_FALSE(fs::exists(dir / "o.wav"));
}

// --help prints to stdout with status 0 and begins with kUsage. --version prints the program name
// and its version.
TEST(PlayCli, HelpAndVersion) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  const auto help = run_cli({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(kUsage));
  const auto version = run_cli({"--version"}, dir);
  EXPECT_EQ(version.out, "melodrome-play 0.20.0\n");
}

}  // namespace
}  // namespace melodrome::live
