/*
 * Maps each `ExportError` alternative to its user-facing text by visiting the variant. The
 * `WavTooLong` text prints `render::kMaxLayerFrames`, so the stated limit follows that constant.
 * `Render` appends `render::message` of the wrapped error. `CreateFile`'s `reason` never appears
 * in the text.
 */
#include "src/export/export_error.hpp"

#include <fmt/format.h>

#include "src/text/result.hpp"

namespace melodrome::exporter {

std::string message(const ExportError& error) {
  return std::visit(text::Overloaded{
                        [](const CreateFile&) -> std::string { return "could not create output file"; },
                        [](const WriteAudio&) -> std::string { return "could not write audio data"; },
                        [](const WavTooLong&) {
                          return fmt::format("audio is longer than {} frames, the most a WAV file can hold",
                                             render::kMaxLayerFrames);
                        },
                        [](const Encoder&) -> std::string { return "mp3 encoder error"; },
                        [](const Meter&) -> std::string { return "loudness meter error"; },
                        [](const TooQuiet&) -> std::string {
                          return "the mix is silent or below -70 LUFS: there is no loudness to normalize";
                        },
                        [](const Render& e) { return "could not render song: " + render::message(e.source); },
                    },
                    error);
}

}  // namespace melodrome::exporter
