// melodrome-plot: draws a song of a track document on its timeline with the
// level of its mix, or one of its sounds, drawn waves or tunings, as a PNG or
// SVG picture. Messages go to standard error as whole lines; the exit status
// is 0 when the picture was written and 1 otherwise.

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/program.hpp"
#include "src/text/parse_error.hpp"
#include "src/text/text.hpp"
#include "src/render/worker_pool.hpp"
#include "src/plot/leak_suppressions.hpp"
#include "src/plot/plot.hpp"
#include "src/track/song_program.hpp"

namespace {

using melodrome::app::print_err;
using melodrome::app::usage_error;

namespace plot = melodrome::plot;

// The same text serves as the --help output and as the tail of each usage error.
constexpr std::string_view kUsage =
    "Usage: melodrome-plot <input.track> [-o <out.png|out.svg>] [--song <name> | --sound <name> |\n"
    "                      --wave <name> | --tuning <name>] [--width <pixels>]\n"
    "\n"
    "Draws a picture of a track document: by default its entry song.\n"
    "\n"
    "  (no choice)      the entry song: bars and seconds, its parameters, bindings and\n"
    "                   stingers, one lane per layer with its volume, pan, mute and\n"
    "                   solo, the notes at pitch and length, motif and subtrack\n"
    "                   placements, markers, jumps, subtitles, and the peak and RMS\n"
    "                   level of the rendered mix\n"
    "  --song <name>    that song instead of the entry song\n"
    "  --sound <name>   the sound's wave over one cycle, its harmonics, and its level\n"
    "                   and filter cutoff over a note\n"
    "  --wave <name>    one cycle of a drawn wave with its vertices\n"
    "  --tuning <name>  the tuning's steps over one period against twelve equal\n"
    "                   steps, in cents\n"
    "  -o <file>        where to write; .png or .svg chooses the format (default: the\n"
    "                   input's name with .png, or with -<name>.png for a sound, wave\n"
    "                   or tuning)\n"
    "  --width <n>      the picture's width in pixels, 400 to 16000 (default 1200);\n"
    "                   the height follows from what is drawn\n"
    "  -h, --help       print this text\n"
    "  --version        print the version\n";

// What is drawn. Song is the default, so giving no choice draws the entry song.
enum class Kind { Song, Sound, Wave, Tuning };

// The parsed command line. An empty name with Kind::Song means the entry song, and output is
// always set once parse_options succeeds.
struct Options {
  std::string input;
  std::optional<std::string> output;
  Kind kind = Kind::Song;
  std::optional<std::string> name;
  int width = 1200;
};

/// The picture format an output path asks for, by its extension.
std::optional<plot::Format> format_of(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  if (melodrome::text::equals_ignoring_case(ext, ".png")) return plot::Format::Png;
  if (melodrome::text::equals_ignoring_case(ext, ".svg")) return plot::Format::Svg;
  return std::nullopt;
}

/// The options, or the message that ends the run.
std::optional<std::string> parse_options(const std::vector<std::string_view>& args, Options& options) {
  std::optional<std::string_view> input;
  bool chosen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Advancing i consumes the value, so the loop does not read it again as an argument.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    // A second choice is refused even when it repeats the same one, such as "--song a --song b".
    const auto choose = [&](Kind kind) -> std::optional<std::string> {
      if (chosen) return "choose one of --song, --sound, --wave and --tuning";
      const auto name = value();
      if (!name) return fmt::format("{} needs a name", arg);
      chosen = true;
      options.kind = kind;
      options.name = std::string(*name);
      return std::nullopt;
    };
    std::optional<std::string> problem;
    if (arg == "--song") {
      problem = choose(Kind::Song);
    } else if (arg == "--sound") {
      problem = choose(Kind::Sound);
    } else if (arg == "--wave") {
      problem = choose(Kind::Wave);
    } else if (arg == "--tuning") {
      problem = choose(Kind::Tuning);
    } else if (arg == "-o") {
      const auto path = value();
      if (!path) return "-o needs a file name";
      if (options.output) return "-o given twice";
      options.output = std::string(*path);
    } else if (arg == "--width") {
      const auto text = value();
      if (!text) return "--width needs a number of pixels";
      int width = 0;
      // from_chars takes no leading '+' or spaces. The end check refuses trailing text such as
      // "800px".
      const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), width);
      if (error != std::errc() || end != text->data() + text->size() || width < plot::kMinWidth ||
          width > plot::kMaxWidth) {
        return fmt::format("invalid width '{}': a whole number of pixels from {} to {}", *text, plot::kMinWidth,
                           plot::kMaxWidth);
      }
      options.width = width;
    } else if (arg.size() > 1 && arg.starts_with("-")) {
      return fmt::format("unknown option '{}'", arg);
    } else if (!input) {
      input = arg;
    } else {
      return fmt::format("one input file only; '{}' is a second", arg);
    }
    // Only the four choice options leave a problem here; every other failure has already returned.
    if (problem) return problem;
  }
  if (!input) return "no input file given";
  options.input = std::string(*input);
  // The default sits beside the input. For example, "dir/song.track" with "--sound bass" becomes
  // "dir/song-bass.png", while "--song" adds nothing to the name.
  if (!options.output) {
    std::filesystem::path path(options.input);
    std::string stem = path.stem().string();
    if (options.kind != Kind::Song && options.name) stem += "-" + *options.name;
    options.output = (path.parent_path() / (stem + ".png")).string();
  }
  // An -o path the user gave is checked here; the default path always ends in .png.
  if (!format_of(*options.output)) {
    return fmt::format("the output must end in .png or .svg: '{}'", *options.output);
  }
  return std::nullopt;
}

int run(const std::vector<std::string_view>& args) {
  Options options;
  if (const auto problem = parse_options(args, options)) return usage_error("melodrome-plot", *problem, kUsage);
  auto program = melodrome::track::SongProgram::load(options.input);
  if (!program) {
    print_err(fmt::format("Loading {}: {}", options.input, melodrome::text::message(program.error())));
    return 1;
  }
  // parse_options already refused any output without a format, so format_of has a value here.
  const plot::PictureOptions picture{*format_of(*options.output), options.width};
  std::expected<std::string, plot::PlotError> drawn;
  switch (options.kind) {
    case Kind::Song: {
      // Only the song picture renders the mix, so only it needs a worker pool.
      melodrome::render::WorkerPool pool;
      drawn = plot::song_picture(*program, options.name.value_or(program->entry), picture, pool);
      break;
    }
    case Kind::Sound:
      drawn = plot::sound_picture(*program, *options.name, picture);
      break;
    case Kind::Wave:
      drawn = plot::wave_picture(*program, *options.name, picture);
      break;
    case Kind::Tuning:
      drawn = plot::tuning_picture(*program, *options.name, picture);
      break;
  }
  // Checked before writing so the message can say that a picture was replaced. An error during the
  // check counts as no file there.
  std::error_code unknown;
  const bool replacing = std::filesystem::exists(*options.output, unknown);
  if (drawn) {
    // A write failure replaces the drawing, so drawing and writing share one error path below.
    if (auto written = plot::write_file(*options.output, *drawn); !written) drawn = std::unexpected(written.error());
  }
  if (!drawn) {
    print_err(fmt::format("Drawing {}: {}", *options.output, plot::message(drawn.error())));
    return 1;
  }
  print_err(fmt::format("Drew {} \u2192 {}{}", options.input, *options.output,
                        replacing ? " (replacing the picture there)" : ""));
  return 0;
}

}  // namespace

// run_main is given the program's name, version and usage text, and run does the work.
int main(int argc, char** argv) {
  return melodrome::app::run_main("melodrome-plot", MELODROME_VERSION, kUsage, argc, argv, run);
}
