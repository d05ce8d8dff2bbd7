#pragma once
/// Argument handling, done completely before any file is touched.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/song/profile.hpp"

namespace melodrome::app {

enum class OutputKind { Wav, Mp3, Stems };

/// A value for the parameter store: "--set <param>=<value>", or, without a
/// value, "--snapshot <name>".
struct Setting {
  std::string name;
  std::optional<float> value;
};

struct Request {
  std::string input;   ///< as typed
  std::string output;  ///< a file, or the stems directory
  OutputKind kind = OutputKind::Wav;
  /// "--profile": overrides the document's own profile.
  std::optional<song::Profile> profile;
  /// "--song": the song exported (default: the document's first).
  std::optional<std::string> song;
  /// "--set" and "--snapshot", in the order given.
  std::vector<Setting> settings;
  /// "--loudness": report the loudness of what was written.
  bool loudness = false;
  /// "--normalize": the integrated loudness to bring the mix to, in LUFS.
  std::optional<float> normalize_lufs;
};

/// What `--help` prints; its first line is the usage line.
std::string_view help_text();

/// The request, or the one line to print before exiting with status 1 (the
/// usage line, the unsupported-format line, or what is wrong with an option's
/// value). "--profile", "--song", "--set", "--snapshot" and "--normalize",
/// each with its value, may stand anywhere, like "--stems" and "--loudness".
std::expected<Request, std::string> parse_arguments(std::span<const std::string_view> args);

/// The extension of the last path component: the part after its last '.',
/// unless that '.' is the component's first character. Nothing when absent.
std::optional<std::string_view> extension(std::string_view path);

/// `path` with its extension replaced, or ".{ext}" appended when it has none.
std::string replace_extension(std::string_view path, std::string_view ext);

}  // namespace melodrome::app
