// melodrome-play: plays a song of a track document as a session, acting on
// its jumps, conditions, transitions, parameters, snapshots, stingers and
// subtitles, with timed commands from a session script. With --render the
// session runs as fast as it can into a WAV file. Messages go to standard
// error; the exit status is 0 on success and 1 otherwise.

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.hpp"
#include "app/progress_line.hpp"
#include "app/terminal.hpp"
#include "sections/replacing_file.hpp"
#include "src/track/export/export_error.hpp"
#include "src/track/export/exports.hpp"
#include "src/track/export/wav_writer.hpp"
#include "src/track/live/session.hpp"
#include "src/track/live/session_script.hpp"
#include "src/track/song_program.hpp"
#include "src/track/source_reader.hpp"
#include "src/track/value_parsers.hpp"

namespace {

namespace fs = std::filesystem;
namespace live = melodrome::live;

constexpr std::string_view kUsageLine =
    "usage: melodrome-play <input.track> --render <out.wav> [--session <script>] [--song <name>] "
    "[--start <marker|beat>] [--seed <n>] [--subtitles-out <file.vtt>] [--trace]";

constexpr std::string_view kHelp =
    "\n\n"
    "Plays a song of a track document as a session: its jumps, jump conditions,\n"
    "via transitions, parameters, tempo and volume bindings, snapshots, stingers\n"
    "and subtitles act as the song plays.\n\n"
    "  --render <out.wav>        run the session as fast as possible into a WAV file\n"
    "  --session <script>        timed commands, one per line: '<time> <command>'\n"
    "  --song <name>             the song entered first (default: the script's, else\n"
    "                            the document's first song)\n"
    "  --start <marker|beat>     enter the first song at that marker or beat\n"
    "  --seed <n>                the seed of the 'random' jump conditions (default 0)\n"
    "  --subtitles-out <file>    write the subtitles shown as WebVTT\n"
    "  --trace                   one line per event on standard error\n"
    "  --help                    print this text\n"
    "  --version                 print the version\n";

using melodrome::app::print_err;
using melodrome::app::print_out;

struct Request {
  std::string input;
  std::optional<std::string> render;
  std::optional<std::string> session;
  std::optional<std::string> song;
  std::optional<std::string> start;
  std::optional<std::uint32_t> seed;
  std::optional<std::string> subtitles;
  bool trace = false;
};

std::expected<Request, std::string> parse_arguments(const std::vector<std::string_view>& args) {
  Request request;
  bool has_input = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--trace") {
      request.trace = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      if (has_input) return std::unexpected(fmt::format("one input only, got '{}' and '{}'", request.input, arg));
      request.input = std::string(arg);
      has_input = true;
      continue;
    }
    std::optional<std::string>* slot = arg == "--render"          ? &request.render
                                       : arg == "--session"       ? &request.session
                                       : arg == "--song"          ? &request.song
                                       : arg == "--start"         ? &request.start
                                       : arg == "--subtitles-out" ? &request.subtitles
                                                                  : nullptr;
    if (!slot && arg != "--seed") return std::unexpected(fmt::format("unknown option '{}'", arg));
    if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a value", arg));
    const std::string_view value = args[++i];
    if (slot) {
      *slot = std::string(value);
      continue;
    }
    const auto seed = melodrome::track::read_count(value);
    if (!seed || *seed > 4294967295u) {
      return std::unexpected(fmt::format("invalid number for --seed: '{}' (a whole number up to 4294967295)", value));
    }
    request.seed = static_cast<std::uint32_t>(*seed);
  }
  if (!has_input) return std::unexpected(std::string("no input given"));
  if (!request.render) {
    return std::unexpected(std::string("playing through an audio device is not available yet; use --render <out.wav>"));
  }
  return request;
}

/// The start position: a beat when it reads as a number, else a marker.
melodrome::song::SongPosition start_position(const std::string& text) {
  if (const auto beat = melodrome::track::read_float(text)) return *beat;
  return text;
}

int run(const std::vector<std::string_view>& args) {
  for (const std::string_view arg : args) {
    if (arg == "--help") {
      print_out(std::string(kUsageLine) + std::string(kHelp));
      return 0;
    }
    if (arg == "--version") {
      print_out("melodrome-play " MELODROME_VERSION "\n");
      return 0;
    }
  }
  const auto request = parse_arguments(args);
  if (!request) {
    print_err("melodrome-play: " + request.error());
    print_err(kUsageLine);
    return 1;
  }
  const auto program = melodrome::track::SongProgram::load(fs::path(request->input));
  if (!program) {
    print_err(fmt::format("Loading {}: {}", request->input, melodrome::sections::message(program.error())));
    return 1;
  }
  live::Script script;
  if (request->session) {
    const auto text = melodrome::track::read_source(fs::path(*request->session));
    if (!text) {
      print_err(fmt::format("Loading {}: {}", *request->session, melodrome::track::message(text.error())));
      return 1;
    }
    auto parsed = live::parse_script(*text, program->document.sections);
    if (!parsed) {
      print_err(fmt::format("Loading {}: {}", *request->session, melodrome::track::message(parsed.error())));
      return 1;
    }
    script = std::move(*parsed);
  }
  live::SessionSetup setup;
  setup.song = request->song ? *request->song : script.song ? *script.song : program->entry;
  setup.seed = request->seed ? *request->seed : script.seed.value_or(0);
  if (request->start) setup.start = start_position(*request->start);
  setup.commands = std::move(script.commands);
  if (request->trace) setup.trace = [](const live::TraceEvent& event) { print_err(live::trace_line(event)); };

  const auto checked = live::check_session(*program, setup.song, setup.commands);
  if (!checked) {
    print_err(fmt::format("Loading {}: {}", request->input, live::message(checked.error())));
    return 1;
  }
  for (const std::string& warning : *checked) print_err(fmt::format("{}: warning: {}", request->input, warning));

  const std::string& output = *request->render;
  const auto failed = [&](const std::string& reason) {
    print_err(fmt::format("Rendering {}: {}", output, reason));
    return 1;
  };
  melodrome::player::WorkerPool pool;
  auto session = live::Session::open(*program, std::move(setup), pool);
  if (!session) return failed(live::message(session.error()));
  auto file = melodrome::exporter::WavFile::create_growing(fs::path(output));
  if (!file) return failed(melodrome::exporter::message(file.error()));
  // Only a person at a terminal sees the progress line.
  std::optional<melodrome::app::ProgressLine> progress;
  if (melodrome::app::stderr_is_terminal() && !request->trace) progress.emplace(stderr, output);
  // The session renders while the blocks before are written, as an export does.
  std::optional<std::string> session_failure;
  const melodrome::exporter::RenderBlock render =
      [&](std::span<float> block) -> std::expected<std::size_t, melodrome::exporter::ExportError> {
    const auto made = session->render(block);
    if (!made) {
      session_failure = live::message(made.error());
      return 0;
    }
    if (progress) progress->update_open(session->position());
    return *made;
  };
  const auto written = melodrome::exporter::pipe_blocks(
      session->block_frames(), render, [&](std::span<const float> block) { return file->write(block); });
  if (session_failure || !written) {
    if (progress) progress->erase();
    return failed(session_failure ? *session_failure : melodrome::exporter::message(written.error()));
  }
  if (progress) progress->erase();
  if (auto done = file->finish(); !done) return failed(melodrome::exporter::message(done.error()));
  if (request->subtitles) {
    const std::string text = live::webvtt(session->cues());
    auto vtt = melodrome::sections::ReplacingFile::create(fs::path(*request->subtitles));
    bool written = vtt && std::fwrite(text.data(), 1, text.size(), vtt->get()) == text.size();
    if (written) written = vtt->commit().has_value();
    if (!written) {
      print_err(fmt::format("Writing {}: cannot write the file", *request->subtitles));
      return 1;
    }
  }
  print_err(fmt::format("Rendered {} \u2192 {}", request->input, output));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return melodrome::app::run_main("melodrome-play", argc, argv, run); }
