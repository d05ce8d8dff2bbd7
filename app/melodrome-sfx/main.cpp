// melodrome-sfx: makes a seeded sound effect or ambience as a track document.
// The document goes to standard output or to a .track file; with a .wav or
// .mp3 output it is written beside it as a .track file and rendered. Messages
// go to standard error; the exit status is 0 on success and 1 otherwise. A
// document beside an audio output never replaces a different one.

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/common/program.hpp"
#include "src/text/parse_error.hpp"
#include "src/text/replacing_file.hpp"
#include "src/export/export_error.hpp"
#include "src/export/exports.hpp"
#include "src/sfx/generators.hpp"
#include "src/track/song_program.hpp"
#include "src/track/source_reader.hpp"
#include "src/track/track_sections.hpp"
#include "src/track/value_parsers.hpp"
#include "src/writer/writer.hpp"

namespace {

using melodrome::app::print_err;
using melodrome::app::print_out;
using melodrome::app::usage_error;

namespace fs = std::filesystem;
namespace sfx = melodrome::sfx;

// The usage line, used at the head of the help text and passed to usage_error when an argument is
// wrong.
constexpr std::string_view kUsageLine =
    "Usage: melodrome-sfx <family> [--seed <n>] [--variations <k>] [--length <seconds>] [--name <name>] "
    "[-o <out.track|out.wav|out.mp3>]";

// Builds the help text in this order: the usage line, a heading, every family from sfx::families()
// split into effects and ambiences, and then the option list with the default ambience length
// filled in.
std::string usage() {
  std::string text = std::string(kUsageLine) +
                     "\n\n"
                     "Makes a sound effect or an ambience as a track document you can read, edit and\n"
                     "render. The same family, seed and options always give the same document.\n\n"
                     "Sound effects:\n";
  // Appends one line for each family whose ambience flag equals the argument. Calling it with
  // false and then true lists effects first and ambiences after, each group in the order
  // families() gives.
  const auto list = [&text](bool ambience) {
    for (const auto& family : sfx::families()) {
      // Names are padded to 11 columns so the summaries line up; a four-letter name gets seven
      // spaces after it.
      if (family.ambience == ambience) text += fmt::format("  {:<11}{}\n", family.name, family.summary);
    }
  };
  list(false);
  text += "Ambiences (they loop without a seam; 'intensity' sets their brightness):\n";
  list(true);
  text += fmt::format(
      "\n"
      "  --seed <n>          the seed, 0 to 4294967295 (default 1)\n"
      "  --variations <k>    k variations, seeds n, n+1, ..., as separate songs (default 1)\n"
      "  --length <seconds>  the length; an effect draws its own by default, an ambience\n"
      "                      lasts {} seconds\n"
      "  --name <name>       the name of the song, layers and sounds (default: the family)\n"
      "  -o <file>           write the document to a .track file; with .wav or .mp3 the\n"
      "                      document goes to the same name with .track and is rendered\n"
      "                      (one file per variation, named <file>_<seed>)\n"
      "  -h, --help          print this text\n"
      "  --version           print the version\n",
      melodrome::writer::float_text(sfx::kDefaultAmbienceSeconds));
  return text;
}

// A parsed command line: the generator's options and, only when -o was given, the output path as
// typed.
struct Request {
  sfx::Options options;
  std::optional<std::string> output;
};

/// The request, or the message that ends the run.
std::expected<Request, std::string> parse_arguments(const std::vector<std::string_view>& args) {
  // Options keep their sfx::Options defaults until set. A repeated option overwrites the earlier
  // value, but a second bare word is an error.
  Request request;
  std::optional<std::string_view> family;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // An argument that does not start with '-' is the family. A lone '-' starts with '-', so it
    // goes on as an option and is refused as unknown.
    if (!arg.starts_with("-")) {
      if (family) return std::unexpected(fmt::format("one family only, got '{}' and '{}'", *family, arg));
      family = arg;
      continue;
    }
    if (arg != "--seed" && arg != "--variations" && arg != "--length" && arg != "--name" && arg != "-o") {
      return std::unexpected(fmt::format("unknown option '{}'", arg));
    }
    // A value option given as the last argument has nothing after it to read, so it fails here.
    if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a value", arg));
    // The next argument is taken as the value even when it starts with '-', so '--name -x' names
    // the song '-x'.
    const std::string_view value = args[++i];
    if (arg == "--seed" || arg == "--variations") {
      // --seed and --variations share read_count32 and its range; the conditional expression picks
      // which field gets the count.
      const auto count = melodrome::track::read_count32(value);
      if (!count) {
        return std::unexpected(
            fmt::format("invalid number for {}: '{}' (a whole number up to 4294967295)", arg, value));
      }
      (arg == "--seed" ? request.options.seed : request.options.variations) = *count;
    } else if (arg == "--length") {
      // No range is checked here; any value read_float accepts becomes the length.
      const auto seconds = melodrome::track::read_float(value);
      if (!seconds) return std::unexpected(fmt::format("invalid number for --length: '{}'", value));
      request.options.length = *seconds;
    } else if (arg == "--name") {
      request.options.name = std::string(value);
    } else {
      // The kind comes from the extension, compared exactly, so 'out.WAV' is refused.
      const std::string extension = fs::path(value).extension().string();
      if (extension != ".track" && extension != ".wav" && extension != ".mp3") {
        return std::unexpected(fmt::format("unsupported output '{}' (use .track, .wav or .mp3)", value));
      }
      request.output = std::string(value);
    }
  }
  // The family is checked only after the loop, so an error in an option is reported before a
  // missing family.
  if (!family) return std::unexpected(std::string("no family given"));
  const auto found = sfx::family_named(*family);
  if (!found) return std::unexpected(fmt::format("unknown family '{}' (see --help)", *family));
  request.options.family = *found;
  return request;
}

/// Writes `text` to `path`, put in place only when whole; the message on
/// failure.
std::optional<std::string> write_text(const fs::path& path, const std::string& text) {
  // Only success or failure comes back, so the message names the path alone.
  if (!melodrome::text::write_whole_file(path, text)) {
    return fmt::format("Writing {}: cannot write the file", path.string());
  }
  return std::nullopt;
}

/// Renders every song of the document (one per variation) with the
/// renderer's own export; the first failure's line.
std::optional<std::string> render(const std::string& text, const fs::path& output, std::uint32_t variations) {
  // The text is parsed again rather than reused, so what is rendered is exactly what was written
  // to the .track file.
  auto document = melodrome::track::TrackDocument::parse_with(text, false);
  if (!document) return fmt::format("Loading {}: {}", output.string(), melodrome::text::message(document.error()));
  // Song names are copied out first, because the document is moved into from_document on the next
  // line.
  std::vector<std::string> songs;
  for (const auto& song : document->sections.songs.entries) songs.push_back(song.name);
  auto program = melodrome::track::SongProgram::from_document(std::move(*document), std::nullopt);
  if (!program) return fmt::format("Loading {}: {}", output.string(), melodrome::text::message(program.error()));
  // Any extension other than .mp3 renders WAV; parse_arguments has already limited audio outputs
  // to .wav and .mp3.
  const bool mp3 = output.extension() == ".mp3";
  for (const auto& song : songs) {
    fs::path file = output;
    // With one variation the file is the output itself. With more, output out.wav and song 'x_7'
    // give '_7' from the last '_', so the file is out_7.wav.
    if (variations > 1) {
      // Each song is named "<name>_<seed>"; its file takes the seed.
      file.replace_filename(output.stem().string() + song.substr(song.rfind('_')) + output.extension().string());
    }
    auto written = mp3 ? melodrome::exporter::export_mp3(*program, song, std::nullopt, file)
                       : melodrome::exporter::export_wav(*program, song, std::nullopt, file);
    // The first failed export ends the loop; files already written stay on disk.
    if (!written) return fmt::format("Exporting {}: {}", file.string(), melodrome::exporter::message(written.error()));
    print_err(fmt::format("Exported {} \u2192 {}", song, file.string()));
  }
  return std::nullopt;
}

// Steps run in order: parse, generate, check, write, render. Nothing touches the disk until the
// document exists, and the .track file is written before any render.
int run(const std::vector<std::string_view>& args) {
  const auto request = parse_arguments(args);
  if (!request) return usage_error("melodrome-sfx", request.error(), kUsageLine);
  const auto text = sfx::generate(request->options);
  if (!text) {
    print_err("melodrome-sfx: " + sfx::message(text.error()));
    return 1;
  }
  // Without -o the document goes to standard output, and nothing is written or rendered.
  if (!request->output) {
    print_out(*text);
    return 0;
  }
  const fs::path output(*request->output);
  // For out.wav the document path is out.track; for a .track output it is the output itself.
  fs::path document_path = output;
  document_path.replace_extension(".track");
  // The document beside an audio output was not named by the user: never
  // let it replace a different document of theirs.
  if (output.extension() != ".track") {
    std::error_code error;
    // A file with exactly the same text is accepted, so rerunning the same command succeeds. With
    // the error_code, exists does not throw, and an error counts as the file being absent.
    if (fs::exists(document_path, error) && melodrome::track::read_source(document_path.string()) != *text) {
      print_err(fmt::format(
          "Writing {}: the file exists and holds another document (choose another output name, or write the "
          "document alone with -o {} to replace it)",
          document_path.string(), document_path.string()));
      return 1;
    }
  }
  if (const auto failed = write_text(document_path, *text)) {
    print_err(*failed);
    return 1;
  }
  // A .track output is complete once written; only audio outputs go on to render.
  if (output.extension() == ".track") return 0;
  // The variation count decides whether each rendered file takes its song's seed suffix.
  if (const auto failed = render(*text, output, request->options.variations)) {
    print_err(*failed);
    return 1;
  }
  return 0;
}

}  // namespace

// The help text is built from the family list before run_main gets it.
int main(int argc, char** argv) {
  return melodrome::app::run_main("melodrome-sfx", MELODROME_VERSION, usage(), argc, argv, run);
}
