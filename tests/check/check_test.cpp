// melodrome-check end to end: small documents with one mistake each (and the
// problems that follow from it), a document with several mistakes, clean
// documents, and the examples. Each case compares everything printed and the
// exit status.

#include "src/check/check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/run_cli.hpp"
#include "src/song/sound.hpp"
#include "src/synth/waveforms.hpp"
#include "test_files.hpp"

namespace melodrome::check {
namespace {

using testing_cli::CliRun;
using testing_cli::run_cli;

// One end-to-end run of the checker: the files to write into a fresh scratch directory, the whole
// standard error expected, the exit status, and any arguments that follow the input path.
struct Case {
  const char* name;
  // Written in this order, but only the first path goes on the command line, so any other file
  // matters only if the input imports it; in the "layer directive and effect" case, effect.track
  // is never read.
  std::vector<std::pair<std::string, std::string>> files;  ///< the first is the input
  // Compared whole: every diagnostic in its order, then the summary such as "1 error, 1 warning",
  // whose nouns are singular for a count of one.
  std::string err;
  // 1 whenever any error is reported, or with --strict and any warning; 0 otherwise.
  int status;
  // Empty by default, so most cases run with just the input path.
  std::vector<std::string> extra_args = {};
};

// Each case gets its own ScratchDir, so no file or output from an earlier case reaches the next;
// every failure is tagged with the case name, so a broken entry in a long list can be found.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    test_files::ScratchDir dir;
    for (const auto& [path, text] : c.files) {
      // Nested paths such as parts/kit.track need their folders made first; for a top-level file
      // the parent is the scratch directory itself, which already exists.
      std::filesystem::create_directories((dir.path() / path).parent_path());
      // Binary mode keeps the bytes exactly as given on every platform; the temporary stream
      // closes at the end of the statement, before the checker runs.
      std::ofstream(dir.path() / path, std::ios::binary) << text;
    }
    // The input path stays relative, and the expectations show diagnostics printing it as written,
    // e.g. "parts/kit.track:4" rather than a full scratch path.
    std::vector<std::string> args{c.files.front().first};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const CliRun run = run_cli(args, dir.path());
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
    // The checker writes nothing to standard output: the diagnostics and the summary all go to
    // standard error.
    EXPECT_EQ(run.out, "") << c.name;
  }
}

// The tail of an unknown-wave error when no wave name is close enough to suggest; the last test
// checks that every standard wave appears in it.
constexpr const char* kStandardList = "(the standard waves are sine, saw, triangle, hard_square, soft_square and hill)";

TEST(Check, ReferencesRenderingWouldFailOnAreErrorsWithTheClosestName) {
  expect_cases({
      {"sound",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nkick 0 0 1\nkik 1 0 1\n\n"
         "# Sounds\n## kick\nsine 1\n"}},
       "song.track:8: error: unknown sound 'kik' (did you mean 'kick'?)\n1 error, 0 warnings\n",
       1},
      {"layer of a song that is not the first",
       {{"song.track", "# Songs\n## main\n@layer beat\n\n## outro\n@layer beats\n\n# Layers\n## beat\nsine 0 0 1\n"}},
       "song.track:6: error: unknown layer 'beats' (did you mean 'beat'?)\n1 error, 0 warnings\n",
       1},
      {"motif, whose motif then goes unused",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nmotif rif 0 sine\n\n"
         "# Motifs\n## riff\n0 0 1\n"}},
       "song.track:7: error: unknown motif 'rif' (did you mean 'riff'?)\n"
       "song.track:10: warning: motif 'riff' is never used\n1 error, 1 warning\n",
       1},
      {"motif with two letters swapped",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nmotif walk 0 sine\n\n"
         "# Motifs\n## wlak\n0 0 1\n"}},
       "song.track:7: error: unknown motif 'walk' (did you mean 'wlak'?)\n"
       "song.track:10: warning: motif 'wlak' is never used\n1 error, 1 warning\n",
       1},
      {"subtrack layer",
       {{"song.track", "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nsubtrack fil 0\n\n## fill\nsine 0 0 1\n"}},
       "song.track:7: error: unknown layer 'fil' (did you mean 'fill'?)\n"
       "song.track:9: warning: layer 'fill' is never used\n1 error, 1 warning\n",
       1},
      {"subtrack cycle",
       {{"song.track", "# Songs\n## main\n@layer a\n\n# Layers\n## a\nsubtrack b 0\n\n## b\nsubtrack a 0\n"}},
       "song.track:10: error: cyclic subtrack 'a' (a \u2192 b \u2192 a)\n1 error, 0 warnings\n",
       1},
      {"wave with nothing close",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nbuzz 0 0 1\n\n"
         "# Sounds\n## buzz\nsine 1\nzigzag 0.5\n"}},
       std::string("song.track:12: error: unknown wave 'zigzag' ") + kStandardList + "\n1 error, 0 warnings\n",
       1},
      {"drawn wave and vibrato wave",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nbuzz 0 0 1\n\n"
         "# Sounds\n## buzz\nwave glas 1\n@vibrato 5 0.2 sin\n\n# Waves\n## glass\n0 0\n1 1\n"}},
       "song.track:11: error: unknown wave 'glas' (did you mean 'glass'?)\n"
       "song.track:12: error: unknown wave 'sin' (did you mean 'sine'?)\n"
       "song.track:15: warning: wave 'glass' is never used\n2 errors, 1 warning\n",
       1},
      {"reverb preset",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\n@effect reverb hal\nsine 0 0 1\n\n"
         "# Reverb\n## hall\nmix 0.3\n"}},
       "song.track:7: error: unknown reverb 'hal' (did you mean 'hall'?)\n1 error, 0 warnings\n",
       1},
      {"sample file",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nkick 0 0 1\n\n"
         "# Sounds\n## kick\n@sample \"kit/kick.wav\"\n"}},
       "song.track:11: error: could not open audio file 'kit/kick.wav': No such file or directory\n"
       "1 error, 0 warnings\n",
       1},
      {"jump target, transition motif and sound",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n@jump outr via fil sound kik\n\n## outro\n@layer beat\n\n"
         "# Layers\n## beat\nkick 0 0 1\n\n# Motifs\n## fill\n0 0 1\n\n# Sounds\n## kick\nsine 1\n"}},
       "song.track:4: error: unknown song 'outr' (did you mean 'outro'?)\n"
       "song.track:4: error: unknown motif 'fil' (did you mean 'fill'?)\n"
       "song.track:4: error: unknown sound 'kik' (did you mean 'kick'?)\n"
       "song.track:14: warning: motif 'fill' is never used\n3 errors, 1 warning\n",
       1},
      {"stinger motif and sound, whose motif is then used by the next",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n@stinger chim bel\n@stinger chime pluck\n\n"
         "# Layers\n## beat\nsine 0 0 1\n\n# Motifs\n## chime\n0 0 1\n\n# Sounds\n## bell\nsine 1\n"}},
       "song.track:4: error: unknown motif 'chim' (did you mean 'chime'?)\n"
       "song.track:4: error: unknown sound 'bel' (did you mean 'bell'?)\n"
       "song.track:5: error: unknown sound 'pluck'\n"
       "song.track:16: warning: sound 'bell' is never used\n3 errors, 1 warning\n",
       1},
  });
}

// Mistakes that still render are warnings and leave the status 0; a case exits 1 only when one
// also causes an error, as the misspelt header and import do. An undeclared parameter gets a
// suggestion when a declared one is close, and otherwise the hint to add '@param'.
TEST(Check, WhatRendersButProbablyNotAsMeantIsAWarning) {
  const std::string song = "# Songs\n## main\n@layer beat\n\n";
  expect_cases({
      // The misspelt header comes first, and the errors that follow from it say so.
      {"misspelt section header",
       {{"song.track", song + "# Layers\n## beat\nkick 0 0 1\nsnare 1 0 1\nkick 2 0 1\n\n# Sound\n## kick\nsine 1\n"
                              "## snare\nsaw 1\n"}},
       "song.track:11: warning: unknown section '# Sound' (did you mean '# Sounds'?): its 2 blocks are not read\n"
       "song.track:7: error: unknown sound 'kick' (its block is under '# Sound', which is not read)\n"
       "song.track:8: error: unknown sound 'snare' (its block is under '# Sound', which is not read)\n"
       "2 errors, 1 warning\n",
       1},
      {"subtitle tracks that name no song",
       {{"song.track", song + "# Layers\n## beat\nsine 0 0 1\n\n# Subtitles\n## mian\n0 hello\n\n## fight\n0 go\n"}},
       "song.track:10: warning: subtitle track 'mian' names no song (did you mean 'main'?): it is never shown\n"
       "song.track:13: warning: subtitle track 'fight' names no song: it is never shown\n0 errors, 2 warnings\n",
       0},
      {"mute without a value",
       {{"song.track", song + "# Layers\n## beat\n@mute\nsine 0 0 1\n\n## quiet\n@mute true\nsine 0 0 1\n"}},
       "song.track:7: warning: '@mute' without a value reads as '@mute false': layer 'beat' plays\n"
       "song.track:10: warning: layer 'quiet' is never used\n0 errors, 2 warnings\n",
       0},
      {"unknown section like nothing known",
       {{"song.track", song + "# Layers\n## beat\nsine 0 0 1\n\n# Notes\nremember the bridge\n\n## draft\nx\n"}},
       "song.track:9: warning: unknown section '# Notes': its 1 block and 1 line are not read\n0 errors, 1 warning\n",
       0},
      {"header meant as a comment",
       {{"song.track", song + "# Layers\n## beat\nsine 0 0 1\n# walking bass\nsine 1 2 1\n\nsine 2 4 1\n"}},
       "song.track:8: warning: '# walking bass' inside layer 'beat' starts a new section, since track documents "
       "have no comment lines: lines 9-11 after it are not read\n0 errors, 1 warning\n",
       0},
      {"misspelt import",
       {{"song.track", "@import drum.track\n\n" + song + "# Layers\n## beat\nkick 0 0 1\n"},
        {"drums.track", "# Sounds\n## kick\nsine 1\n"}},
       "song.track:1: warning: import 'drum.track' cannot be read and is skipped: No such file or directory "
       "(did you mean 'drums.track'?)\nsong.track:9: error: unknown sound 'kick'\n1 error, 1 warning\n",
       1},
      {"unknown tuning",
       {{"song.track", song + "# Layers\n## beat\n@tuning jst\nsine 0 0 1\n\n# Tunings\n## just\n1 9/8 5/4\n"}},
       "song.track:7: warning: unknown tuning 'jst' (did you mean 'just'?): the default tuning (twelve equal "
       "steps) is used\nsong.track:11: warning: tuning 'just' is never used\n0 errors, 2 warnings\n",
       0},
      {"note times",
       {{"song.track", song + "# Layers\n## beat\n@loop 4\nsine 2 0 0\nsine -1 0 1\nsine 4 0 1\nsine 3 0 1\n"}},
       "song.track:8: warning: note duration 0 is not positive: the note makes no sound\n"
       "song.track:9: warning: note starts at beat -1, before 0: it plays from beat 0\n"
       "song.track:10: warning: note starts at beat 4, at or after the layer's loop end at beat 4: it is never "
       "heard\n0 errors, 3 warnings\n",
       0},
      {"song without a layer",
       {{"song.track", song + "## later\n@tempo 90\n\n# Layers\n## beat\nsine 0 0 1\n"}},
       "song.track:5: warning: song 'later' has no layer: it renders silence\n0 errors, 1 warning\n",
       0},
      {"entries nothing uses",
       {{"song.track", song + "# Layers\n## beat\nsine 0 0 1\n\n## spare\nsine 0 0 1\n\n# Motifs\n## riff\n0 0 1\n\n"
                              "# Sounds\n## pad\nwave glass 1\n\n# Waves\n## glass\n0 0\n\n## chalk\n0 0\n\n"
                              "# Tunings\n## just\n1 9/8\n"}},
       "song.track:9: warning: layer 'spare' is never used\nsong.track:13: warning: motif 'riff' is never used\n"
       "song.track:17: warning: sound 'pad' is never used\nsong.track:24: warning: wave 'chalk' is never used\n"
       "song.track:28: warning: tuning 'just' is never used\n0 errors, 5 warnings\n",
       0},
      {"a name defined twice, in the input and across an import",
       {{"song.track", "@import parts/kit.track\n\n" + song +
                           "# Layers\n## beat\nkick 0 0 1\nsnare 1 0 1\n\n"
                           "# Sounds\n## kick\nsine 1\n\n## kick\nsaw 1\n"},
        {"parts/kit.track", "# Sounds\n## snare\nsaw 1\n\n## kick\nhill 1\n"}},
       "song.track:16: warning: sound 'kick' is defined again: the first definition, at song.track:13, is used and "
       "this one is ignored\nparts/kit.track:5: warning: sound 'kick' is defined again: the first definition, at "
       "song.track:13, is used and this one is ignored\n0 errors, 2 warnings\n",
       0},
      {"jump at a marker the song lacks",
       {{"song.track",
         "# Songs\n## main\n@marker 8 chorus\n@layer beat\n@jump-at chrous main\n@jump-at verse main\n\n"
         "# Layers\n## beat\nsine 0 0 1\n"}},
       "song.track:5: warning: song 'main' has no marker 'chrous' (did you mean 'chorus'?): this jump is never "
       "taken\nsong.track:6: warning: song 'main' has no marker 'verse': this jump is never taken\n"
       "0 errors, 2 warnings\n",
       0},
      {"parameters the song does not declare",
       {{"song.track",
         "# Songs\n## main\n@param energy 0.5\n@tempo param tension\n@layer beat\n"
         "@jump main if energi > 1\n\n"
         "# Layers\n## beat\n@volume param energy\n@effect lowpass param mood 2000 200\nsine 0 0 1\n"}},
       "song.track:4: warning: parameter 'tension' is not declared by song 'main': add '@param tension' to the "
       "song\nsong.track:6: warning: parameter 'energi' is not declared by song 'main' (did you mean 'energy'?)\n"
       "song.track:11: warning: parameter 'mood' is not declared by song 'main': add '@param mood' to the song\n"
       "0 errors, 3 warnings\n",
       0},
      {"song volume bound to a parameter the song does not declare",
       {{"song.track",
         "# Songs\n## main\n@param duck 1\n@volume param duk 0.5\n@layer beat\n\n"
         "# Layers\n## beat\nsine 0 0 1\n"}},
       "song.track:4: warning: parameter 'duk' is not declared by song 'main' (did you mean 'duck'?)\n"
       "0 errors, 1 warning\n",
       0},
      {"snapshot parameter",
       {{"song.track",
         "# Songs\n## main\n@param energy\n@layer beat\n\n# Layers\n## beat\nsine 0 0 1\n\n"
         "# Snapshots\n## calm\nenergy 0.1\nenrgy 0.2\n"}},
       "song.track:13: warning: snapshot parameter 'enrgy' is declared by no song (did you mean 'energy'?)\n"
       "0 errors, 1 warning\n",
       0},
  });
}

// The default profile is exact. An effect with a tail on a layer that ends with its last note has
// the tail cut, and a pulse whose duty is not 0.5 adds an offset. Both are warnings that vanish
// once the document selects studio.
TEST(Check, WhatTheExactProfileCutsOrShiftsIsAWarningThatStudioLifts) {
  const std::string song = "# Songs\n## main\n@layer pad\n\n";
  // Three lines prepended; this shifts no expectation, since the studio cases report nothing.
  const std::string studio = "# Meta\n@profile studio\n\n";
  const std::string reverb = "# Layers\n## pad\n@effect lowpass 4000\n@effect reverb 0.5 0.5 0.3\nsine 0 0 1\n";
  // fmt::runtime is needed because a std::string format cannot be checked at compile time; {}
  // takes the effect's name.
  const std::string cut =
      "ends with its last note: its {} tail is cut (end the layer later with a silent note or '@loop', or use "
      "'@profile studio')\n0 errors, 1 warning\n";
  const std::string pulses =
      "# Layers\n## pad\nbuzz 0 0 1\n\n# Sounds\n## buzz\nhard_square 1 duty 0.25\n"
      "hard_square@2 0.5 duty 0.5\n";
  // A silent note after the last note (volume 0 at beat 3), or a loop longer than the notes,
  // leaves room for the tail, so neither warns. A silent note that ends before the last note does
  // not help, and a one-beat loop holding a two-beat note still warns.
  expect_cases({
      {"reverb",
       {{"song.track", song + reverb}},
       "song.track:8: warning: layer 'pad' " + fmt::format(fmt::runtime(cut), "reverb"),
       0},
      {"echo timed in beats after a short note and a silent one before it",
       {{"song.track", song + "# Layers\n## pad\n@effect delay_sync 0.5 0.4 0.3\nsine 0 0 1 volume 0\nsine 0.5 0 1\n"}},
       "song.track:7: warning: layer 'pad' " + fmt::format(fmt::runtime(cut), "delay_sync"),
       0},
      {"loop ending with the note",
       {{"song.track", song + "# Layers\n## pad\n@loop 1\n@effect echo 0.3 0.4 0.3\nsine 0 0 2\n"}},
       "song.track:8: warning: layer 'pad' " + fmt::format(fmt::runtime(cut), "echo"),
       0},
      {"a silent note after the last",
       {{"song.track", song + "# Layers\n## pad\n@effect echo 0.3 0.4 0.3\nsine 0 0 1\nsine 3 0 1 volume 0\n"}},
       "0 errors, 0 warnings\n",
       0},
      {"a loop that ends later",
       {{"song.track", song + "# Layers\n## pad\n@loop 4\n@effect reverb 0.5 0.5 0.3\nsine 0 0 1\n"}},
       "0 errors, 0 warnings\n",
       0},
      {"reverb in studio", {{"song.track", studio + song + reverb}}, "0 errors, 0 warnings\n", 0},
      {"lopsided pulse",
       {{"song.track", song + pulses}},
       "song.track:11: warning: pulse duty 0.25 is not 0.5: the wave adds an offset (DC) to the mix (use '@profile "
       "studio', which takes it out)\n0 errors, 1 warning\n",
       0},
      {"lopsided pulse in studio", {{"song.track", studio + song + pulses}}, "0 errors, 0 warnings\n", 0},
  });
}

// Diagnostics inside an import name the import's own path and line. An aliased import's names live
// under its alias (kit::beat), so its beat and kick neither clash with nor duplicate the input's.
TEST(Check, ImportsArePointedAtInTheirOwnFileAndPlacementsAreFollowedAsTheyPlay) {
  expect_cases({
      {"a mistake inside an import",
       {{"song.track", "@import parts/kit.track\n\n# Songs\n## main\n@layer groove\n"},
        {"parts/kit.track",
         "# Layers\n## groove\nkick 0 0 1\nsnar 1 0 1\n\n# Sounds\n## kick\nsine 1\n\n## snare\nsaw 1\n"}},
       "parts/kit.track:4: error: unknown sound 'snar' (did you mean 'snare'?)\n1 error, 0 warnings\n",
       1},
      {"an aliased import keeps its own names apart",
       {{"song.track",
         "@import kit.track as kit\n\n# Songs\n## main\n@layer beat\n@layer kit::beat\n\n"
         "# Layers\n## beat\nkick 0 0 1\n\n# Sounds\n## kick\nsine 1\n"},
        {"kit.track", "# Layers\n## beat\nkick 0 0 1\n\n# Sounds\n## kick\nsaw 1\n"}},
       "0 errors, 0 warnings\n",
       0},
      {"a subtrack's sound replaces the placed layer's own",
       {{"song.track",
         "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nsubtrack hits 0 kick\nsubtrack hits 4\n\n"
         "## hits\nthud 0 0 1\n\n# Sounds\n## kick\nsine 1\n"}},
       // Only the second placement plays "thud".
       "song.track:11: error: unknown sound 'thud'\n1 error, 0 warnings\n",
       1},
  });
}

TEST(Check, SeveralMistakesComeInOneRunInDocumentOrder) {
  // The language guide shows this document and this output.
  expect_cases({
      {"several",
       {{"song.track",
         "@import drums.track\n"
         "\n"
         "# Songs\n"
         "## main\n"
         "@layer bass\n"
         "@layer drumz\n"
         "\n"
         "## coda\n"
         "\n"
         "# Layers\n"
         "## bass\n"
         "@tuning jst\n"
         "bas 0 0 1\n"
         "bass 1 0 -1\n"
         "# walking bass\n"
         "bass 2 0 1\n"
         "\n"
         "# sounds\n"
         "## lead\n"
         "saw 1\n"
         "\n"
         "# Sounds\n"
         "## bass\n"
         "saw 1\n"}},
       "song.track:1: warning: import 'drums.track' cannot be read and is skipped: No such file or directory\n"
       "song.track:6: error: unknown layer 'drumz'\n"
       "song.track:8: warning: song 'coda' has no layer: it renders silence\n"
       "song.track:12: warning: unknown tuning 'jst': the default tuning (twelve equal steps) is used\n"
       "song.track:13: error: unknown sound 'bas' (did you mean 'bass'?)\n"
       "song.track:14: warning: note duration -1 is not positive: the note makes no sound\n"
       "song.track:15: warning: '# walking bass' inside layer 'bass' starts a new section, since track documents "
       "have no comment lines: line 16 after it is not read\n"
       "song.track:18: warning: unknown section '# sounds' (did you mean '# Sounds'?): its 1 block is not read\n"
       "2 errors, 6 warnings\n",
       1},
  });
}

// The renderer loads and renders a chain of subtracks 200,000 deep; the
// checker walks it too, to the unknown sound at its end.
TEST(Check, AChainOfSubtracksAsDeepAsTheRendererTakesIsWalked) {
  // A chain this long must be followed to its end for the error to appear at all.
  constexpr int kDepth = 200000;
  // Five lines; each link then adds three: its header, its subtrack line and a blank.
  std::string text = "# Songs\n## main\n@layer l0\n\n# Layers\n";
  for (int n = 0; n < kDepth; ++n) text += fmt::format("## l{}\nsubtrack l{} 0\n\n", n, n + 1);
  text += fmt::format("## l{}\nkik 0 0 1\n", kDepth);
  expect_cases({{"deep chain",
                 {{"song.track", text}},
                 fmt::format("song.track:{}: error: unknown sound 'kik'\n1 error, 0 warnings\n", 7 + 3 * kDepth),
                 1}});
}

// --strict changes only the exit status: the output is the same, and a single warning turns 0 into
// 1.
TEST(Check, CleanDocumentsPassAndStrictFailsOnWarnings) {
  // Uses the sound it defines, so it draws nothing.
  const std::string clean =
      "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nkick 0 0 1\n\n# Sounds\n## kick\nsine 1\n";
  const std::string warned = "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nsine 0 0 0\n";
  const std::string warning = "song.track:7: warning: note duration 0 is not positive: the note makes no sound\n";
  // In the stinger case, a second "## bell" joins the Sounds section and a second "# Songs"
  // section adds 'other'. Naming chime and bell in its stinger counts as using them, so strict
  // still exits 0.
  expect_cases({
      {"clean", {{"song.track", clean}}, "0 errors, 0 warnings\n", 0},
      {"clean, strict", {{"song.track", clean}}, "0 errors, 0 warnings\n", 0, {"--strict"}},
      {"warning", {{"song.track", warned}}, warning + "0 errors, 1 warning\n", 0},
      {"warning, strict", {{"song.track", warned}}, warning + "0 errors, 1 warning\n", 1, {"--strict"}},
      // A motif and a sound that only the game plays, declared as the song's stinger.
      {"stinger, strict",
       {{"song.track", clean + "\n## bell\nsaw 1\n\n# Motifs\n## chime\n0 0 1\n"
                               "\n# Songs\n## other\n@layer beat\n@stinger chime bell\n"}},
       "0 errors, 0 warnings\n",
       0,
       {"--strict"}},
  });
}

// A failure the loader stops at becomes one error at the document's own line, with the closest
// known word when there is one; each case here reports that single error and then the summary.
TEST(Check, ALoadingFailureIsAnErrorAtTheDocumentsLineWithTheClosestWord) {
  const std::string song = "# Songs\n## main\n@layer beat\n";
  const std::string layers = "\n# Layers\n## beat\nkick 0 0 1\n";
  const std::string sounds = "\n# Sounds\n## kick\nsine 1\n";
  expect_cases({
      {"bad value",
       {{"song.track", "# Songs\n## main\n@layer beat\n\n# Layers\n## beat\nsine 0 x 1\n"}},
       "song.track:7: error: invalid number for pitch: 'x'\n1 error, 0 warnings\n",
       1},
      {"song directive, which the loader counts inside its block",
       {{"song.track", song + "@param danger 0\n@temp 96\n" + layers}},
       "song.track:5: error: unknown global directive 'temp' (did you mean 'tempo'?)\n1 error, 0 warnings\n",
       1},
      {"sound directive",
       {{"song.track", song + layers + sounds + "@atack 0.01 linear\n"}},
       "song.track:12: error: unknown sound directive 'atack' (did you mean 'attack'?)\n1 error, 0 warnings\n",
       1},
      {"layer directive and effect",
       {{"song.track", song + "\n# Layers\n## beat\n@efect lowpass 800\nkick 0 0 1\n"},
        {"effect.track", song + "\n# Layers\n## beat\n@effect lowpas 800\nkick 0 0 1\n"}},
       "song.track:7: error: unknown layer directive 'efect' (did you mean 'effect'?)\n1 error, 0 warnings\n",
       1},
      {"effect",
       {{"effect.track", song + "\n# Layers\n## beat\n@effect lowpas 800\nkick 0 0 1\n"}},
       "effect.track:7: error: unknown effect 'lowpas' (did you mean 'lowpass'?)\n1 error, 0 warnings\n",
       1},
      {"comparison",
       {{"song.track", song + "@jump main if plays = 2\n" + layers}},
       "song.track:4: error: unknown comparison '=' (did you mean '=='?)\n1 error, 0 warnings\n",
       1},
      {"clauses out of order",
       {{"song.track", song + "@jump main if plays < 2 tempo 90\n" + layers}},
       "song.track:4: error: extra tokens after condition (a jump's clauses go in the order skip, tempo, via, if)\n"
       "1 error, 0 warnings\n",
       1},
      {"in an import, at its own line",
       {{"song.track", "@import parts/kit.track\n" + song + layers},
        {"parts/kit.track", "# Sounds\n## kick\nsine 1\n@decay 0.1 linear\n@vibrato 5 0.2 sine\n@volum 1\n"}},
       "parts/kit.track:6: error: unknown sound directive 'volum' (did you mean 'volume'?)\n1 error, 0 warnings\n",
       1},
      {"no line to name",
       {{"song.track", "# Layers\n## beat\nsine 0 0 1\n"}},
       "Loading song.track: line 0: the entry document defines no song\n",
       1},
  });
  test_files::ScratchDir dir;
  const std::string usage = "Usage: melodrome-check <input.track> [--strict]\n";
  // The command line takes one input and at most one --strict; anything else, including a repeated
  // flag or an unknown one such as --fix, prints only the usage and exits 1.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--strict"}, {"a.track", "b.track"}, {"a.track", "--strict", "--strict"}, {"a.track", "--fix"}}) {
    const CliRun run = run_cli(args, dir.path());
    EXPECT_EQ(run.err, usage);
    EXPECT_EQ(run.status, 1);
  }
  // A missing input fails while loading, reported as an unreadable import of itself, again with no
  // summary.
  const CliRun missing = run_cli({"missing.track"}, dir.path());
  EXPECT_EQ(missing.err, "Loading missing.track: import 'missing.track': read error: No such file or directory\n");
  EXPECT_EQ(missing.status, 1);
}

// Every .track file in the source tree's examples directory must check clean. check_file runs
// in-process, and ASSERT_TRUE stops at the first file that fails to load.
TEST(Check, EveryExampleIsClean) {
  // Each piece chose its profile: the studio ones ring their tails out and
  // take their pulses' offset away, and the exact one cuts no tail.
  const std::set<std::string> expected;
  std::set<std::string> reported;
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(SOURCE_DIR) / "examples")) {
    if (entry.path().extension() != ".track") continue;
    const auto report = check_file(entry.path());
    ASSERT_TRUE(report) << entry.path() << ": " << text::message(report.error());
    // Taken by value so its path can be cut to the file name, which keeps the reported lines the
    // same wherever the source tree sits.
    for (Diagnostic diagnostic : report->diagnostics) {
      diagnostic.path = std::filesystem::path(diagnostic.path).filename().string();
      reported.insert(format_line(diagnostic));
    }
    ++checked;
  }
  // At least two files must be seen, so a wrong or empty directory cannot pass with nothing
  // checked.
  EXPECT_GE(checked, 2u);
  EXPECT_EQ(reported, expected);
}

// The three lists of standard waves must agree: each name in kStandardWaves has a shared waveform
// for rendering, a default instrument, and a place in the unknown-wave message.
TEST(Check, TheStandardWavesNamedAreTheOnesRenderingKnows) {
  // With no suggestion, the message carries the list of standard waves, as kStandardList shows;
  // find checks each name only as a substring.
  const std::string listed = message(UnknownWaveName{"zigzag", std::nullopt});
  for (const std::string_view wave : song::kStandardWaves) {
    EXPECT_NE(synth::shared_standard_waveform(wave), nullptr) << wave;
    EXPECT_TRUE(song::default_instrument(wave).has_value()) << wave;
    EXPECT_NE(listed.find(wave), std::string::npos) << wave;
  }
}

}  // namespace
}  // namespace melodrome::check
