/*
 * Turns any render error into its one-line message by visiting the variant with one handler per
 * alternative. Each handler puts the alternative's name, path, layer or cause into a fixed text.
 */
#include "src/render/render_error.hpp"

#include <fmt/format.h>

#include "src/text/result.hpp"

namespace melodrome::render {

std::string message(const RenderError& error) {
  // std::visit needs a handler for every alternative, so a new error type added to RenderError
  // without one here fails to compile.
  return std::visit(
      text::Overloaded{
          [](const UnknownSound& e) { return fmt::format("unknown sound '{}'", e.name); },
          [](const UnknownSong& e) { return fmt::format("unknown song '{}'", e.name); },
          [](const UnknownLayer& e) { return fmt::format("unknown layer '{}'", e.name); },
          [](const UnknownMotif& e) { return fmt::format("unknown motif '{}'", e.name); },
          [](const CyclicSubtrack& e) { return fmt::format("cyclic subtrack '{}'", e.name); },
          [](const UnknownReverb& e) { return fmt::format("unknown reverb '{}'", e.name); },
          [](const UnknownWave& e) { return fmt::format("unknown wave '{}'", e.name); },
          [](const VoiceSoundUnsupported& e) {
            // The text tells the user which feature makes voice sounds render.
            return fmt::format("sound '{}' is a voice sound; enable the 'speech' feature", e.name);
          },
          [](const OpenAudio& e) { return fmt::format("could not open audio file '{}': {}", e.path, e.error); },
          [](const DecodeAudio& e) { return fmt::format("could not decode audio file '{}': {}", e.path, e.error); },
          [](const TooLong& e) {
            // Taking the limit from kMaxLayerFrames keeps the message in step with the check. A
            // layer named bass reads "layer 'bass' is longer than 536870903 frames, the most a WAV
            // file can hold".
            return fmt::format("layer '{}' is longer than {} frames, the most a WAV file can hold", e.layer,
                               kMaxLayerFrames);
          },
          [](const OutOfMemory& e) { return fmt::format("not enough memory to render layer '{}'", e.layer); },
          [](const MixOutOfMemory&) -> std::string { return "not enough memory to mix the song"; },
          [](const SongOutOfMemory&) -> std::string { return "not enough memory to render the song"; },
          [](const LayerFailed& e) { return fmt::format("could not render layer '{}': {}", e.layer, e.error); },
      },
      error);
}

}  // namespace melodrome::render
