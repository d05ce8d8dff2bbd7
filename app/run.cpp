/*
 * Loads the track document named by the request, passes it to the export step, and turns the
 * result into lines for standard error with an exit status. A load or export failure gives a
 * single line and status 1. Success gives, for stems, a count line, then the exported line.
 */
#include "app/run.hpp"

#include <expected>
#include <filesystem>

#include <fmt/format.h>

#include "src/track/song_program.hpp"

namespace melodrome::app {

namespace {

/// Files written by an export, or the error text to print after "Exporting".
using Exported = std::expected<std::size_t, std::string>;

Exported export_program(const track::SongProgram&, const Request&) {
  return std::unexpected(std::string("rendering is not available yet"));
}

}  // namespace

Outcome run(const Request& request) {
  const auto program = track::SongProgram::load(std::filesystem::path(request.input));
  if (!program) return {{fmt::format("Loading {}: {}", request.input, sections::message(program.error()))}, 1};

  const Exported exported = export_program(*program, request);
  if (!exported) return {{fmt::format("Exporting {}: {}", request.output, exported.error())}, 1};

  Outcome outcome;
  // For stems, the first line states how many files were written.
  if (request.kind == OutputKind::Stems) outcome.lines.push_back(fmt::format("{} stems", *exported));
  outcome.lines.push_back(fmt::format("Exported {} \u2192 {}", request.input, request.output));
  return outcome;
}

}  // namespace melodrome::app
