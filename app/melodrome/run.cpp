/*
 * Carries out one melodrome run after arguments are parsed: load the program, pick the song and
 * its held values, settle the profile, export, and report. Each failing step returns at once with
 * one Loading or Exporting line and status 1. export_program picks WAV, MP3 or stems. For
 * --normalize it renders the mix twice, splitting the caller's progress callback so both passes
 * show as one bar. Measured loudness is matched to file names by index for the report lines.
 */
#include "app/melodrome/run.hpp"

#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/melodrome/song_values.hpp"
#include "src/text/file.hpp"
#include "src/export/exports.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::app {

namespace {

/// What an export wrote: how many files, and what `--loudness` and
/// `--normalize` have to say of them; or the error text to print after
/// "Exporting".
struct Delivered {
  std::vector<std::string> files;            ///< as the result lines name them
  std::vector<exporter::Loudness> loudness;  ///< one per file, when measured
  std::optional<exporter::Normalization> normalization;
};
using Exported = std::expected<Delivered, std::string>;

constexpr std::string_view kNormalizeNeedsStudio =
    "--normalize needs the studio profile (add --profile studio): the exact profile keeps every song as it "
    "has always sounded";

/// The progress of one of `passes` renders of the same song, as one bar.
exporter::Progress pass_of(const exporter::Progress& progress, std::uint64_t pass, std::uint64_t passes) {
  // Without a callback or with a single pass, the callback passes through unchanged. With two
  // passes and total 100, done 40 in pass 1 reports 140 of 200. The lambda holds `progress` by
  // reference, so it must not outlive it.
  if (!progress || passes == 1) return progress;
  return [&progress, pass, passes](std::uint64_t done, std::uint64_t total) {
    progress(pass * total + done, passes * total);
  };
}

Exported export_program(const track::SongProgram& program, const Request& request, const SongChoice& choice,
                        song::Profile profile, const exporter::Progress& progress) {
  const std::filesystem::path output = text::path_from_utf8(request.output);
  // A null store means the song plays its own defaults; the pointer lives as long as `choice`,
  // which outlives the export.
  const render::Parameters* held = choice.held ? &*choice.held : nullptr;
  Delivered delivered;
  exporter::Delivery delivery;
  exporter::Loudness measured;
  // A normalized mix is rendered twice (the same samples each time): once to
  // measure it, once to write it with its gain; what was written is measured
  // too, for the result line to state.
  if (request.normalize_lufs) {
    const auto first =
        exporter::measure_mix(program, choice.song, program.base_directory, pass_of(progress, 0, 2), profile, held);
    if (!first) return std::unexpected(exporter::message(first.error()));
    // The gain is worked out from the first pass's measurement and can itself fail.
    const auto gain = exporter::normalizing_gain(*first, *request.normalize_lufs);
    if (!gain) return std::unexpected(exporter::message(gain.error()));
    delivered.normalization = *gain;
    delivery.gain = gain->factor();
  }
  // The writing pass fills `measured` when either option is on; the normalized result line quotes
  // it.
  if (request.loudness || request.normalize_lufs) delivery.measured = &measured;
  // The writing pass is the second of two when normalizing, otherwise the only one.
  const exporter::Progress last_pass =
      pass_of(progress, request.normalize_lufs ? 1 : 0, request.normalize_lufs ? 2 : 1);
  switch (request.kind) {
    case OutputKind::Wav: {
      auto written = exporter::export_wav(program, choice.song, program.base_directory, output, last_pass, profile,
                                          held, delivery);
      if (!written) return std::unexpected(exporter::message(written.error()));
      break;
    }
    case OutputKind::Mp3: {
      auto written = exporter::export_mp3(program, choice.song, program.base_directory, output, last_pass, profile,
                                          held, delivery);
      if (!written) return std::unexpected(exporter::message(written.error()));
      break;
    }
    case OutputKind::Stems: {
      // Stems get the unsplit progress and fill their own loudness list; --normalize cannot reach
      // here because parse_arguments refuses it with --stems.
      auto written = exporter::export_stems(program, choice.song, program.base_directory, output, progress, profile,
                                            held, request.loudness ? &delivered.loudness : nullptr);
      if (!written) return std::unexpected(exporter::message(written.error()));
      for (const std::filesystem::path& path : *written) delivered.files.push_back(text::utf8_of(path));
      return delivered;
    }
  }
  // A single-file export names the output as the user typed it.
  delivered.files.push_back(request.output);
  if (delivery.measured) delivered.loudness.push_back(measured);
  return delivered;
}

}  // namespace

Outcome run(const Request& request, const exporter::Progress& progress) {
  const auto program = track::SongProgram::load(text::path_from_utf8(request.input));
  if (!program) return {{fmt::format("Loading {}: {}", request.input, text::message(program.error()))}, 1};

  const auto choice = choose_song(*program, request);
  if (!choice) return {{fmt::format("Loading {}: {}", request.input, message(choice.error()))}, 1};

  const song::Profile profile = program->profile_over(request.profile);
  // The profile is settled before any render, so normalizing with the exact profile fails without
  // rendering.
  if (request.normalize_lufs && profile != song::Profile::Studio) return {{std::string(kNormalizeNeedsStudio)}, 1};

  const Exported exported = export_program(*program, request, *choice, profile, progress);
  if (!exported) return {{fmt::format("Exporting {}: {}", request.output, exported.error())}, 1};

  Outcome outcome;
  if (request.kind == OutputKind::Stems) outcome.lines.push_back(fmt::format("{} stems", exported->files.size()));
  std::string result = fmt::format("Exported {} \u2192 {}", request.input, request.output);
  // loudness[0] exists here: normalizing set delivery.measured, so one measurement was pushed.
  if (exported->normalization) result += exporter::normalized_clause(*exported->normalization, exported->loudness[0]);
  outcome.lines.push_back(std::move(result));
  if (request.loudness) {
    // Each loudness entry goes with the file at the same index.
    for (std::size_t i = 0; i < exported->loudness.size(); ++i) {
      outcome.lines.push_back(exporter::loudness_line(exported->files[i], exported->loudness[i]));
    }
  }
  return outcome;
}

}  // namespace melodrome::app
