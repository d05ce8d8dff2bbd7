#pragma once
/// The error of the three exports; the driver prints it after "Exporting {}: ".

#include <string>
#include <variant>

#include "src/render/render_error.hpp"

namespace melodrome::exporter {

/// "could not create output file"; the reason is kept for diagnostics only.
struct CreateFile {
  std::string reason;
};
/// "could not write audio data"
struct WriteAudio {};
/// "audio is longer than 536870903 frames, the most a WAV file can hold"
struct WavTooLong {};
/// "mp3 encoder error"
struct Encoder {};
/// "loudness meter error"
struct Meter {};
/// "the mix is silent or below -70 LUFS: there is no loudness to normalize"
struct TooQuiet {};
/// "could not render song: {}"
struct Render {
  render::RenderError source;
};

struct ExportError : std::variant<CreateFile, WriteAudio, WavTooLong, Encoder, Meter, TooQuiet, Render> {
  using variant::variant;
};

std::string message(const ExportError& error);

}  // namespace melodrome::exporter
