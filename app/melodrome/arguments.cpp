#include "app/melodrome/arguments.hpp"

#include <fmt/format.h>

#include <optional>

#include "app/common/program.hpp"

namespace melodrome::app {

namespace {

constexpr std::string_view kStems = "--stems";
constexpr std::string_view kProfile = "--profile";
constexpr std::string_view kHelp =
    "Usage: melodrome <input.track> [output.wav|output.mp3 | --stems [directory]] [--profile <name>]\n"
    "\n"
    "Renders the first song of a track document to a WAV or MP3 file, or one WAV\n"
    "file per playing layer (stems) into a directory.\n"
    "\n"
    "  output.wav|.mp3    where to write; the format follows the extension (default:\n"
    "                     the input's name with .wav)\n"
    "  --stems [dir]      one WAV file per playing layer (default directory: the\n"
    "                     input's name with .stems)\n"
    "  --profile <name>   exact or studio: how the song is rendered, over the\n"
    "                     document's own choice\n"
    "  -h, --help         print this text\n"
    "  --version          print the version\n"
    "\n"
    "A file named like an option is reached through its path: ./--help\n";
constexpr std::string_view kUnsupported = "Unsupported output format; use .wav, .mp3, or --stems";

/// Position of the '.' that starts the extension, or npos.
std::size_t extension_dot(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || dot <= component) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string_view help_text() { return kHelp; }

std::optional<std::string_view> extension(std::string_view path) {
  const std::size_t dot = extension_dot(path);
  if (dot == std::string_view::npos) return std::nullopt;
  return path.substr(dot + 1);
}

std::string replace_extension(std::string_view path, std::string_view ext) {
  const std::size_t dot = extension_dot(path);
  std::string out(path.substr(0, dot));
  out += '.';
  out += ext;
  return out;
}

std::expected<Request, std::string> parse_arguments(std::span<const std::string_view> args) {
  bool stems = false;
  std::optional<std::string_view> input;
  std::optional<std::string_view> output;
  Request request;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    if (arg == kStems) {
      stems = true;
    } else if (arg == kProfile) {
      if (k + 1 == args.size()) {
        return std::unexpected(fmt::format("{} needs a value", arg));
      }
      const std::string_view value = args[++k];
      request.profile = song::profile_named(value);
      if (!request.profile) return std::unexpected(song::unknown_profile(value));
    } else if (!input) {
      input = arg;
    } else if (!output) {
      output = arg;
    }
  }
  if (!input) return std::unexpected(std::string(usage_line(kHelp)));

  request.input = std::string(*input);
  if (stems) {
    request.kind = OutputKind::Stems;
    request.output = output ? std::string(*output) : replace_extension(*input, "stems");
    return request;
  }
  request.output = output ? std::string(*output) : replace_extension(*input, "wav");
  // Compared byte for byte: an extension that is not valid text matches neither.
  const auto ext = extension(request.output);
  if (ext == "wav") {
    request.kind = OutputKind::Wav;
  } else if (ext == "mp3") {
    request.kind = OutputKind::Mp3;
  } else {
    return std::unexpected(std::string(kUnsupported));
  }
  return request;
}

}  // namespace melodrome::app
