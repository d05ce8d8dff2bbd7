#include "app/melodrome/run.hpp"

#include <fmt/format.h>

#include <expected>
#include <filesystem>

#include "app/melodrome/song_values.hpp"
#include "src/text/file.hpp"
#include "src/export/exports.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::app {

namespace {

/// Files written by an export, or the error text to print after "Exporting".
using Exported = std::expected<std::size_t, std::string>;

Exported export_program(const track::SongProgram& program, const Request& request, const SongChoice& choice,
                        const exporter::Progress& progress) {
  const std::filesystem::path output = text::path_from_utf8(request.output);
  // The command line's profile wins over the document's own.
  const song::Profile profile = request.profile.value_or(program.profile);
  const render::Parameters* held = choice.held ? &*choice.held : nullptr;
  switch (request.kind) {
    case OutputKind::Wav: {
      auto written =
          exporter::export_wav(program, choice.song, program.base_directory, output, progress, profile, held);
      if (!written) return std::unexpected(exporter::message(written.error()));
      return 1;
    }
    case OutputKind::Mp3: {
      auto written =
          exporter::export_mp3(program, choice.song, program.base_directory, output, progress, profile, held);
      if (!written) return std::unexpected(exporter::message(written.error()));
      return 1;
    }
    case OutputKind::Stems: {
      auto written =
          exporter::export_stems(program, choice.song, program.base_directory, output, progress, profile, held);
      if (!written) return std::unexpected(exporter::message(written.error()));
      return written->size();
    }
  }
  return 0;
}

}  // namespace

Outcome run(const Request& request, const exporter::Progress& progress) {
  const auto program = track::SongProgram::load(text::path_from_utf8(request.input));
  if (!program) return {{fmt::format("Loading {}: {}", request.input, text::message(program.error()))}, 1};

  const auto choice = choose_song(*program, request);
  if (!choice) return {{fmt::format("Loading {}: {}", request.input, message(choice.error()))}, 1};

  const Exported exported = export_program(*program, request, *choice, progress);
  if (!exported) return {{fmt::format("Exporting {}: {}", request.output, exported.error())}, 1};

  Outcome outcome;
  if (request.kind == OutputKind::Stems) outcome.lines.push_back(fmt::format("{} stems", *exported));
  outcome.lines.push_back(fmt::format("Exported {} \u2192 {}", request.input, request.output));
  return outcome;
}

}  // namespace melodrome::app
