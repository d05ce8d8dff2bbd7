#pragma once
/// The round trip every document must survive: written, read back and written
/// again, it gives the same model bit for bit and the same text, with nothing
/// the parsers ignore; and what the written text renders is byte for byte
/// what the original renders.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/text/parse_error.hpp"
#include "src/export/export_error.hpp"
#include "src/export/exports.hpp"
#include "src/track/song_program.hpp"
#include "src/track/source_reader.hpp"
#include "src/writer/ignored_text.hpp"
#include "src/writer/writer.hpp"
#include "test_files.hpp"
#include "writer/model_dump.hpp"

namespace melodrome::writer::testing {

/// Checks the model and the text of the round trip of `text`, which must
/// parse; returns the written text. `where` names the document in failures.
inline std::string expect_round_trip(std::string_view text, std::string_view where) {
  auto original = track::TrackDocument::parse_with(text, false);
  EXPECT_TRUE(original) << where << ": " << (original ? "" : text::message(original.error()));
  if (!original) return {};
  const std::string written = write_document(*original);
  auto reread = track::TrackDocument::parse_with(written, false);
  EXPECT_TRUE(reread) << where << ": " << (reread ? "" : text::message(reread.error())) << "\n" << written;
  if (!reread) return written;
  const std::string before = dump(*original);
  const std::string after = dump(*reread);
  // The first difference, not two dumps of megabytes.
  const auto differs = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
  EXPECT_TRUE(differs.first == before.end() && differs.second == after.end())
      << where << ": the model changed at\n  "
      << before.substr(std::max<std::ptrdiff_t>(0, differs.first - before.begin() - 200), 400) << "\nto\n  "
      << after.substr(std::max<std::ptrdiff_t>(0, differs.second - after.begin() - 200), 400);
  EXPECT_EQ(write_document(*reread), written) << where << ": writing again changed the text";
  // What the writer writes is read to the last word.
  EXPECT_TRUE(find_ignored_text(written).empty()) << where << ": " << message(find_ignored_text(written).front());
  return written;
}

/// The song program of `text`, its imports read relative to `base` as the
/// loader reads them.
inline std::expected<track::SongProgram, std::string> program_of(std::string_view text,
                                                                 const std::optional<std::filesystem::path>& base) {
  auto document = track::TrackDocument::parse_with(text, false);
  if (!document) return std::unexpected(text::message(document.error()));
  const text::Fetch fetch = [](const std::filesystem::path& path, bool) -> std::optional<std::string> {
    auto source = track::read_source(path);
    if (!source) return std::nullopt;
    return std::move(*source);
  };
  if (auto resolved = document->resolve_imports_with_strictness(base, false, false, fetch); !resolved) {
    return std::unexpected(text::message(resolved.error()));
  }
  auto program = track::SongProgram::from_document(std::move(*document), base);
  if (!program) return std::unexpected(text::message(program.error()));
  return std::move(*program);
}

/// The WAV bytes of the entry song of `text`, or the message that stopped it.
inline std::string rendered(std::string_view text, const std::optional<std::filesystem::path>& base) {
  auto program = program_of(text, base);
  if (!program) return "loading: " + program.error();
  test_files::ScratchDir scratch;
  const auto output = scratch.path() / "song.wav";
  auto exported = exporter::export_wav(*program, program->entry, program->base_directory, output);
  if (!exported) return "exporting: " + exporter::message(exported.error());
  const auto bytes = test_files::read_bytes(output);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace melodrome::writer::testing
