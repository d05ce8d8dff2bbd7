/*
 * Parses the melodrome command line into a Request before any file is opened, and supplies the
 * path helpers it needs. Options may stand anywhere: a value option consumes the next argument,
 * the first bare argument is the input, the second is the output, and later bare arguments are
 * ignored. The output and its kind are settled after the loop. With --stems the output is a
 * directory, by default the input with .stems. Otherwise the extension wav or mp3 picks the kind,
 * and the default output is the input with .wav.
 */
#include "app/melodrome/arguments.hpp"

#include <fmt/format.h>

#include <optional>

#include "app/common/profile_option.hpp"
#include "app/common/program.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::app {

namespace {

constexpr std::string_view kStems = "--stems";
constexpr std::string_view kProfile = kProfileOption;
constexpr std::string_view kSong = "--song";
constexpr std::string_view kSet = "--set";
constexpr std::string_view kSnapshot = "--snapshot";
constexpr std::string_view kLoudness = "--loudness";
constexpr std::string_view kNormalize = "--normalize";
/// The loudness targets `--normalize` takes: down to the meter's absolute gate.
constexpr float kQuietestTarget = -70.0f;
// The upper bound; a target above 0 LUFS is refused.
constexpr float kLoudestTarget = 0.0f;
constexpr std::string_view kHelp =
    "Usage: melodrome <input.track> [output.wav|output.mp3 | --stems [directory]] [--song <name>] "
    "[--set <param>=<value>]... [--snapshot <name>] [--profile <name>] [--loudness] [--normalize <LUFS>]\n"
    "\n"
    "Renders a song of a track document (by default its first) to a WAV or MP3\n"
    "file, or one WAV file per playing layer (stems) into a directory.\n"
    "\n"
    "  output.wav|.mp3    where to write; the format follows the extension (default:\n"
    "                     the input's name with .wav)\n"
    "  --stems [dir]      one WAV file per playing layer (default directory: the\n"
    "                     input's name with .stems)\n"
    "  --song <name>      that song instead of the first\n"
    "  --set <p>=<value>  play the song with parameter p at that value, as a game\n"
    "                     or a session holding it would: its volume bindings,\n"
    "                     tempo binding and parameter filters follow (repeatable)\n"
    "  --snapshot <name>  likewise with every value of the document's snapshot;\n"
    "                     settings apply in the order given, the song's defaults\n"
    "                     fill the rest, and no jump is taken\n"
    "  --profile <name>   exact or studio: how the song is rendered, over the\n"
    "                     document's own choice\n"
    "  --loudness         after the result, the integrated loudness, loudness range\n"
    "                     and true peak of what was written (of each stem with\n"
    "                     --stems)\n"
    "  --normalize <LUFS> studio profile: one gain on the whole mix to reach that\n"
    "                     integrated loudness (-70 to 0), less if the true peak\n"
    "                     would pass -1 dBTP; the result line states the gain\n"
    "  -h, --help         print this text\n"
    "  --version          print the version\n"
    "\n"
    "A file named like an option is reached through its path: ./--help\n";
// Returned when the output's extension is neither wav nor mp3, including when it has none.
constexpr std::string_view kUnsupported = "Unsupported output format; use .wav, .mp3, or --stems";

/// Position of the '.' that starts the extension, or npos.
std::size_t extension_dot(std::string_view path) {
  // Components are split at '/' only. For 'dir.v2/song' the last dot comes before the slash, so
  // there is no extension; for 'a/b.wav' the dot at index 3 is returned.
  const std::size_t slash = path.find_last_of('/');
  const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  // dot <= component covers both a dot before the last component and a dot that starts it, as in
  // '.hidden'.
  if (dot == std::string_view::npos || dot <= component) return std::string_view::npos;
  return dot;
}

/// "<param>=<number>" as a setting, or nothing.
std::optional<Setting> parse_setting(std::string_view text) {
  // An empty name ('=1') and text without '=' are refused. Only the first '=' splits, so
  // 'gain=0.5' gives 'gain' and 0.5, and all text after it must read as a float.
  const std::size_t equals = text.find('=');
  if (equals == 0 || equals == std::string_view::npos) return std::nullopt;
  const auto value = track::read_float(text.substr(equals + 1));
  if (!value) return std::nullopt;
  return Setting{std::string(text.substr(0, equals)), *value};
}

}  // namespace

std::string_view help_text() { return kHelp; }

// 'song.wav' gives 'wav', while 'a.' gives an empty extension rather than nothing.
std::optional<std::string_view> extension(std::string_view path) {
  const std::size_t dot = extension_dot(path);
  if (dot == std::string_view::npos) return std::nullopt;
  return path.substr(dot + 1);
}

// With no extension the dot is npos, so substr keeps the whole path: 'song' becomes 'song.wav',
// and 'song.track' also becomes 'song.wav'.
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
    } else if (arg == kLoudness) {
      request.loudness = true;
    } else if (arg == kProfile || arg == kSong || arg == kSet || arg == kSnapshot || arg == kNormalize) {
      if (k + 1 == args.size()) {
        return std::unexpected(fmt::format("{} needs a value", arg));
      }
      const std::string_view value = args[++k];
      if (arg == kProfile) {
        auto profile = profile_option(value);
        if (!profile) return std::unexpected(std::move(profile.error()));
        request.profile = *profile;
      } else if (arg == kSong) {
        request.song = std::string(value);
      } else if (arg == kNormalize) {
        const auto target = track::read_float(value);
        // The negated range test also refuses NaN, because NaN compares false both ways.
        if (!target || !(*target >= kQuietestTarget && *target <= kLoudestTarget)) {
          return std::unexpected(fmt::format("invalid number for --normalize: '{}' (LUFS, from {} up to {})", value,
                                             kQuietestTarget, kLoudestTarget));
        }
        request.normalize_lufs = *target;
      } else if (arg == kSnapshot) {
        // A snapshot is a setting with no value; choose_song tells the two apart by that.
        request.settings.push_back(Setting{std::string(value), std::nullopt});
      } else {
        auto setting = parse_setting(value);
        if (!setting) return std::unexpected(fmt::format("invalid --set '{}' (write <param>=<number>)", value));
        request.settings.push_back(std::move(*setting));
      }
    } else if (!input) {
      input = arg;
    } else if (!output) {
      output = arg;
    }
  }
  // Without an input, the message is the usage line from the help text.
  if (!input) return std::unexpected(std::string(usage_line(kHelp)));

  request.input = std::string(*input);
  if (stems) {
    // Checked after the whole loop, so the order of --normalize and --stems on the line does not
    // matter.
    if (request.normalize_lufs) {
      return std::unexpected(std::string("--normalize brings one mix to a loudness: it does not go with --stems"));
    }
    request.kind = OutputKind::Stems;
    request.output = output ? std::string(*output) : replace_extension(*input, "stems");
    return request;
  }
  request.output = output ? std::string(*output) : replace_extension(*input, "wav");
  // Compared byte for byte: an extension that is not valid text matches neither.
  const auto ext = extension(request.output);
  // Comparing an empty optional with "wav" or "mp3" gives false, so an output with no extension
  // falls through to kUnsupported.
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
