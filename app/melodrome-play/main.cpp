// melodrome-play: plays a song of a track document as a session, acting on
// its jumps, conditions, transitions, parameters, snapshots, stingers and
// subtitles, with timed commands from a session script. With --render the
// session runs as fast as it can into a WAV file. Messages go to standard
// error; the exit status is 0 on success and 1 otherwise.

#include <fmt/format.h>

#include <cstdio>
#include <algorithm>
#include <exception>
#include <limits>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/melodrome-play/console.hpp"
#include "app/common/profile_option.hpp"
#include "app/common/program.hpp"
#include "app/common/progress_line.hpp"
#include "src/text/platform.hpp"
#include "src/text/replacing_file.hpp"
#include "src/export/export_error.hpp"
#include "src/export/exports.hpp"
#include "src/export/loudness.hpp"
#include "src/export/mp3.hpp"
#include "src/export/wav_writer.hpp"
#include "src/device/audio_output.hpp"
#include "src/live/session.hpp"
#include "src/live/session_script.hpp"
#include "src/track/song_program.hpp"
#include "src/track/source_reader.hpp"
#include "src/track/value_parsers.hpp"

namespace {

namespace fs = std::filesystem;
namespace live = melodrome::live;
namespace device = melodrome::device;

// Printed on its own after a usage error, and joined to kHelp in main to make the --help text.
constexpr std::string_view kUsageLine =
    "Usage: melodrome-play <input.track> [--render <out.wav|out.mp3>] [--length <time>] [--session <script>] "
    "[--song <name>] [--start <marker|beat>] [--seed <n>] [--profile <name>] [--log <file>] [--record <out.wav>] "
    "[--subtitles-out "
    "<file.vtt>] "
    "[--loudness] [--watch] [--device <name>] [--latency <ms>] [--list-devices] [--trace]";

// Begins with two line breaks so that, joined after kUsageLine, the description starts one blank
// line below the usage.
constexpr std::string_view kHelp =
    "\n\n"
    "Plays a song of a track document through the sound card as a session: its\n"
    "jumps, jump conditions, via transitions, parameters, tempo and volume\n"
    "bindings, snapshots, stingers and subtitles act as the song plays, and you\n"
    "steer it from the keyboard. The session ends with the music.\n\n"
    "  --render <out.wav|.mp3>   no sound card: run the session as fast as possible\n"
    "                            into a WAV or MP3 file (by the extension); a session\n"
    "                            that repeats for ever needs a stop or --length\n"
    "  --length <time>           render at most this long: frames, or seconds as 2.5s\n"
    "  --loudness                with --render: after the result, the integrated\n"
    "                            loudness, loudness range and true peak of the file\n"
    "  --session <script>        timed commands, one per line: '<time> <command>'\n"
    "  --song <name>             the song entered first (default: the script's, else\n"
    "                            the document's first song)\n"
    "  --start <marker|beat>     enter the first song at that marker or beat\n"
    "  --seed <n>                the seed of the 'random' jump conditions (default 0)\n"
    "  --profile <name>          exact or studio: how the session sounds, over the\n"
    "                            document's own choice\n"
    "  --log <file>              write the session as a script: rendered with\n"
    "                            --session, it gives the same samples\n"
    "  --record <out.wav>        also write what the sound card played (pauses and\n"
    "                            dropouts left out)\n"
    "  --subtitles-out <file>    write the subtitles shown as WebVTT\n"
    "  --watch                   reload the document when it or an import changes,\n"
    "                            and go on at the next bar\n"
    "  --device <name>           the output device (default: the system's)\n"
    "  --latency <ms>            the latency asked of the device (default: its lowest)\n"
    "  --list-devices            list the output devices and exit\n"
    "  --trace                   one line per event on standard error\n"
    "  -h, --help                print this text\n"
    "  --version                 print the version\n\n"
    "While it plays: space pauses, q quits, 1-9 take a snapshot, a-g play the\n"
    "song's stingers, m lists the markers, p the parameters, s the snapshots, ?\n"
    "the keys and the song's stingers, and ':' takes any\n"
    "command of a session script without its time (set, snapshot, jump, stinger,\n"
    "stop, with fade and at). When standard input is not a keyboard, its lines\n"
    "are such commands.\n";

using melodrome::app::print_err;
using melodrome::app::print_out;
using melodrome::app::usage_error;

// Everything the command line asked for. An empty optional means the option was not given, which
// lets run fall back to the session script's song, seed and start and then to the document's
// entry.
struct Request {
  std::string input;
  std::optional<std::string> render;
  std::optional<std::string> session;
  std::optional<std::string> song;
  std::optional<std::string> start;
  std::optional<std::uint32_t> seed;
  std::optional<std::string> subtitles;
  std::optional<std::string> log;
  std::optional<std::string> record;
  std::optional<std::string> device;
  std::optional<double> latency_ms;
  // Already converted by live::parse_time, so "2.5s" arrives here as a count of frames.
  std::optional<std::uint64_t> length;  ///< frames
  std::optional<melodrome::song::Profile> profile;
  bool trace = false;
  bool watch = false;
  bool loudness = false;  ///< measure what --render wrote
  bool list_devices = false;
};

/// Whether a render's output is an MP3 file, as its extension says.
bool is_mp3(const std::string& output) { return fs::path(output).extension() == ".mp3"; }

/// "song '{}' repeats for ever with no stop: ..." (or "songs '{}', '{}' repeat"):
/// a render that would run until the WAV file is full.
struct EndlessRender {
  // The songs check_session named as repeating with no stop, in the order it gave them.
  std::vector<std::string> songs;
};

// Builds a quoted list: for {"a", "b"} the names are "'a', 'b'" and the line starts "songs 'a',
// 'b' repeat"; for {"a"} it starts "song 'a' repeats".
std::string message(const EndlessRender& error) {
  std::string names;
  for (const std::string& song : error.songs) names += (names.empty() ? "'" : ", '") + song + "'";
  return fmt::format(
      "{} {} for ever with no stop: the render would run until the WAV file is full (end the session with a "
      "stop, or cap the render with --length <time>)",
      error.songs.size() == 1 ? "song " + names : "songs " + names, error.songs.size() == 1 ? "repeats" : "repeat");
}

// One pass over the arguments. Flags, the single input and options with a value are taken in any
// order. An option given twice keeps its last value. The checks that join several options wait
// until every argument has been read.
std::expected<Request, std::string> parse_arguments(const std::vector<std::string_view>& args) {
  Request request;
  bool has_input = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Points at the flag to set, or is null so the argument goes on to the checks below.
    if (bool* flag = arg == "--trace"          ? &request.trace
                     : arg == "--watch"        ? &request.watch
                     : arg == "--loudness"     ? &request.loudness
                     : arg == "--list-devices" ? &request.list_devices
                                               : nullptr) {
      *flag = true;
      continue;
    }
    // Any argument without the "--" prefix is the input, so a second such argument is an error
    // even when it names a file.
    if (!arg.starts_with("--")) {
      if (has_input) return std::unexpected(fmt::format("one input only, got '{}' and '{}'", request.input, arg));
      request.input = std::string(arg);
      has_input = true;
      continue;
    }
    // Options whose value is kept as text. A null slot leaves the four options that need their
    // value checked, or an unknown option.
    std::optional<std::string>* slot = arg == "--render"          ? &request.render
                                       : arg == "--session"       ? &request.session
                                       : arg == "--song"          ? &request.song
                                       : arg == "--start"         ? &request.start
                                       : arg == "--subtitles-out" ? &request.subtitles
                                       : arg == "--log"           ? &request.log
                                       : arg == "--record"        ? &request.record
                                       : arg == "--device"        ? &request.device
                                                                  : nullptr;
    if (!slot && arg != "--seed" && arg != "--latency" && arg != "--length" && arg != melodrome::app::kProfileOption) {
      return std::unexpected(fmt::format("unknown option '{}'", arg));
    }
    // An option with a value as the last argument has nothing to take.
    if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a value", arg));
    // Advancing i here makes the loop skip the value. A value that begins with "--" is still taken
    // as the value.
    const std::string_view value = args[++i];
    if (slot) {
      *slot = std::string(value);
    } else if (arg == "--latency") {
      const auto ms = melodrome::track::read_float(value);
      // The negated comparison also refuses NaN, not just zero and negatives. The accepted range
      // is above 0 up to 10000 ms.
      if (!ms || !(*ms > 0.0f) || *ms > 10000.0f) {
        return std::unexpected(
            fmt::format("invalid number for --latency: '{}' (milliseconds, above 0 and up to 10000)", value));
      }
      request.latency_ms = *ms;
    } else if (arg == melodrome::app::kProfileOption) {
      auto profile = melodrome::app::profile_option(value);
      if (!profile) return std::unexpected(std::move(profile.error()));
      request.profile = *profile;
    } else if (arg == "--length") {
      request.length = live::parse_time(value);
      if (!request.length) {
        return std::unexpected(fmt::format("invalid time for --length: '{}' (frames, or seconds as 2.5s)", value));
      }
    } else {
      // By elimination only --seed reaches this branch.
      const auto seed = melodrome::track::read_count32(value);
      if (!seed) {
        return std::unexpected(fmt::format("invalid number for --seed: '{}' (a whole number up to 4294967295)", value));
      }
      request.seed = *seed;
    }
  }
  // --list-devices skips every later check, so it needs no input and ignores the other options.
  if (request.list_devices) return request;
  if (!has_input) return std::unexpected(std::string("no input given"));
  // These four options act only on a sound card, which a render never opens.
  if (request.render && (request.record || request.watch || request.device || request.latency_ms)) {
    return std::unexpected(
        std::string("--render plays no sound card: --record, --watch, --device and --latency do not go with it"));
  }
  if (request.length && !request.render) return std::unexpected(std::string("--length caps a render: give --render"));
  if (request.loudness && !request.render) {
    return std::unexpected(std::string("--loudness measures a render: give --render"));
  }
  // The extension must match exactly, so "OUT.WAV" is refused here, and is_mp3 would not take
  // "OUT.MP3" as MP3 either.
  if (request.render && !is_mp3(*request.render) && fs::path(*request.render).extension() != ".wav") {
    return std::unexpected(fmt::format("unsupported output '{}' for --render (use .wav or .mp3)", *request.render));
  }
  return request;
}

/// The session as fast as it goes, into a WAV or MP3 file, for at most
/// `--length`.
int render_session(const Request& request, const melodrome::track::SongProgram& program, live::SessionSetup setup) {
  const std::string& output = *request.render;
  // Prints the reason under the output's name and gives the exit status, so each failure below is
  // one line.
  const auto failed = [&](const std::string& reason) {
    print_err(fmt::format("Rendering {}: {}", output, reason));
    return 1;
  };
  // Declared before the session, so it is destroyed after the session that uses it.
  melodrome::render::WorkerPool pool;
  auto session = live::Session::open(program, std::move(setup), pool);
  if (!session) return failed(live::message(session.error()));
  namespace exporter = melodrome::exporter;
  std::optional<exporter::WavFile> file;
  std::optional<exporter::Mp3Encoder> encoder;
  // Exactly one of encoder and file is set after this branch. take and the finish step below pick
  // whichever one holds a value.
  if (is_mp3(output)) {
    auto created = exporter::Mp3Encoder::create();
    if (!created) return failed(exporter::message(created.error()));
    encoder.emplace(std::move(*created));
  } else {
    auto created = exporter::WavFile::create_growing(fs::path(output));
    if (!created) return failed(exporter::message(created.error()));
    file.emplace(std::move(*created));
  }
  // What the file holds is measured: for an MP3 file, the 16-bit samples it encodes.
  std::optional<exporter::LoudnessMeter> meter;
  if (request.loudness) {
    // The meter is told the sample form the file will hold: 16-bit samples for MP3, floats for
    // WAV.
    auto created = exporter::LoudnessMeter::create(encoder ? exporter::Samples::Pcm16 : exporter::Samples::Float);
    if (!created) return failed(exporter::message(created.error()));
    meter.emplace(std::move(*created));
  }
  // Each block goes to the meter first. If the meter fails, that block is not written and the
  // meter's error is returned.
  const exporter::Take take = [&](std::span<const float> block) -> exporter::Written {
    if (meter) {
      if (auto added = meter->add(block); !added) return added;
    }
    return encoder ? encoder->encode(block) : file->write(block);
  };
  // Frames still allowed. Without --length this is the largest 64-bit count, which is why run
  // refuses a render that nothing ends.
  std::uint64_t left = request.length.value_or(std::numeric_limits<std::uint64_t>::max());
  // Only a person at a terminal sees the progress line.
  std::optional<melodrome::app::ProgressLine> progress;
  // Trace lines on the same stream would break up the progress line, so there is none when
  // tracing.
  if (melodrome::text::stderr_is_terminal() && !request.trace) progress.emplace(stderr, output);
  // The session renders while the blocks before are written, as an export does.
  std::optional<std::string> session_failure;
  const melodrome::exporter::RenderBlock render =
      [&](std::span<float> block) -> std::expected<std::size_t, melodrome::exporter::ExportError> {
    // Returning zero frames ends the render. An interruption, the --length cap and a session
    // failure all stop it this way.
    if (melodrome::text::interrupted()) return 0;  // nobody reads the trace any more
    if (left == 0) return 0;
    // Two samples per frame: the block is cut to whole frames and to at most `left` of them. For
    // example, 1024 samples (512 frames) with 100 frames left become the first 200 samples.
    block = block.first(2 * std::min<std::uint64_t>(block.size() / 2, left));
    const auto made = session->render(block);
    // The session's error is not an ExportError, so it is kept aside and reported after the pipe
    // returns.
    if (!made) {
      session_failure = live::message(made.error());
      return 0;
    }
    if (progress) progress->update_open(session->position());
    // `made` counts frames, the same unit as `left`.
    left -= *made;
    return *made;
  };
  // Blocks of the session's own frame count run through render and then take.
  const auto written = melodrome::exporter::pipe_blocks(session->block_frames(), render, take);
  if (progress) progress->erase();
  // An interrupted render gives status 1 with no message and never finishes the file.
  if (melodrome::text::interrupted()) return 1;
  // A session failure is reported in place of any write error, since it is the reason the render
  // stopped.
  if (session_failure || !written) {
    return failed(session_failure ? *session_failure : melodrome::exporter::message(written.error()));
  }
  // The output file is complete only after finish, so subtitles and the success line come
  // afterwards.
  if (auto done = encoder ? encoder->finish(fs::path(output)) : file->finish(); !done) {
    return failed(melodrome::exporter::message(done.error()));
  }
  // write_text prints its own message when it fails.
  if (request.subtitles && !melodrome::app::write_text(*request.subtitles, live::webvtt(session->cues()))) return 1;
  print_err(fmt::format("Rendered {} \u2192 {}", request.input, output));
  // The loudness line is printed only after the file was written and the "Rendered" line shown.
  if (meter) {
    const auto loudness = meter->loudness();
    if (!loudness) return failed(exporter::message(loudness.error()));
    print_err(exporter::loudness_line(output, *loudness));
  }
  return 0;
}

// Lists the output devices on standard output. An empty list prints the no-device message but
// still exits with status 0.
int list_devices() {
  const auto devices = device::list_output_devices();
  if (!devices) {
    print_err(fmt::format("melodrome-play: {}", device::message(devices.error())));
    return 1;
  }
  if (devices->empty()) print_err(fmt::format("melodrome-play: {}", device::message(device::NoAudioDevice{})));
  for (const device::AudioDevice& device : *devices) {
    print_out(fmt::format("{}{} ({} Hz)\n", device.full_name(), device.is_default ? " (default)" : "", device.rate));
  }
  return 0;
}

int run(const std::vector<std::string_view>& args) {
  // Lets a closed pipe on output end the program through a failed write instead of a signal.
  melodrome::text::ignore_broken_pipes();
  const auto request = parse_arguments(args);
  if (!request) return usage_error("melodrome-play", request.error(), kUsageLine);
  if (request->list_devices) return list_devices();
  // Filled by load_program with every file read, including a failed import. It is passed to play
  // for --watch.
  melodrome::app::DocumentFiles files;
  auto program = melodrome::app::load_program(request->input, files);
  if (!program) {
    print_err(program.error());
    return 1;
  }
  live::Script script;
  if (request->session) {
    const auto text = melodrome::track::read_source(fs::path(*request->session));
    if (!text) {
      print_err(fmt::format("Loading {}: {}", *request->session, melodrome::track::message(text.error())));
      return 1;
    }
    // The document's sections are passed so the script can be read against the names they define.
    auto parsed = live::parse_script(*text, (*program)->document.sections);
    if (!parsed) {
      print_err(fmt::format("Loading {}: {}", *request->session, melodrome::track::message(parsed.error())));
      return 1;
    }
    script = std::move(*parsed);
  }
  live::SessionSetup setup;
  // The command line wins over the script, and the script over the document's entry song. The seed
  // and the start below follow the same order.
  setup.song = request->song ? *request->song : script.song ? *script.song : (*program)->entry;
  setup.seed = request->seed ? *request->seed : script.seed.value_or(0);
  // Kept as text as well as being turned into a position, so the log and the play request can
  // repeat it.
  const std::optional<std::string> start = request->start ? request->start : script.start;
  if (start) setup.start = live::start_position(*start);
  setup.commands = script.commands;
  setup.profile = request->profile;
  if (request->trace) {
    // When a trace line cannot be written, the program interrupts itself, which ends a render at
    // its next block.
    setup.trace = [](const live::TraceEvent& event) {
      if (!print_err(live::trace_line(event))) melodrome::text::interrupt();
    };
  }

  // A render nothing ends would run until the WAV file is full: refused
  // before it starts, unless --length caps it.
  const bool ends = !request->render || request->length;
  std::vector<std::string> endless;
  const auto checked = live::check_session(**program, setup.song, setup.commands, ends, &endless);
  if (!checked) {
    print_err(fmt::format("Loading {}: {}", request->input, live::message(checked.error())));
    return 1;
  }
  // Endless songs are reported as their own error, ahead of any warnings.
  if (!endless.empty()) {
    print_err(fmt::format("Loading {}: {}", request->input, message(EndlessRender{endless})));
    return 1;
  }
  // Warnings are printed only after every check has passed, and none of them stops the run.
  for (const std::string& warning : *checked) print_err(fmt::format("{}: warning: {}", request->input, warning));
  if (request->session) {
    // Checked against the song actually entered first, which may come from --song rather than the
    // script.
    const auto reached = live::check_script_reach(script, (*program)->document.sections, setup.song);
    if (!reached) {
      print_err(fmt::format("Loading {}: {}", *request->session, melodrome::track::message(reached.error())));
      return 1;
    }
  }

  if (request->render) {
    // For a render the log is written before rendering starts, from the setup's seed, song, start
    // and commands, with the last field left empty.
    const live::Script header{setup.seed, setup.song, start, setup.commands, {}};
    if (request->log && !melodrome::app::write_text(*request->log, live::script_text(header))) return 1;
    return render_session(*request, **program, std::move(setup));
  }
  // Only the fields play uses are copied; the parsed program and the document's files are handed
  // over by move.
  melodrome::app::PlayRequest play;
  play.input = request->input;
  play.log = request->log;
  play.record = request->record;
  play.subtitles = request->subtitles;
  play.watch = request->watch;
  play.start = start;
  play.output.device = request->device;
  play.output.latency_ms = request->latency_ms;
  return melodrome::app::play(play, std::move(*program), std::move(files), std::move(setup));
}

}  // namespace

// run_main receives the usage line joined to kHelp, plus run for the actual work.
int main(int argc, char** argv) {
  return melodrome::app::run_main("melodrome-play", MELODROME_VERSION, std::string(kUsageLine) + std::string(kHelp),
                                  argc, argv, run);
}
