/*
 * Writes one WAV per layer into a directory, naming each file by its one-based position and its
 * layer name with separators replaced. write_stem_files creates the directory, then runs one task
 * per index. Each task builds the path, calls the caller's writer and records either the path or
 * the error in that index's own slot, so tasks run at once never share a slot. After the runner
 * returns, the slots are read in song order: the first failure wins, and silent stems, whose path
 * stays empty, are skipped. write_stems puts the plain WAV writer on top of it.
 */
#include "src/export/stems.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "src/text/file.hpp"
#include "src/text/result.hpp"
#include "src/export/wav_writer.hpp"

namespace melodrome::exporter {

std::string stem_file_name(std::size_t position, std::string_view layer_name) {
  // A layer name never reaches outside the directory: separators become '-'.
  std::string name(layer_name);
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '\\', '-');
  // Position 3 and "a/b" give "03 a-b.wav"; {:02} only pads, so 100 stays three digits.
  return fmt::format("{:02} {}.wav", position, name);
}

std::expected<std::vector<std::filesystem::path>, ExportError> write_stem_files(
    std::span<const std::string> layer_names, const std::filesystem::path& directory, const WriteStem& write,
    const RunStems& run) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return text::fail(ExportError{CreateFile{error.message()}});

  const std::size_t count = layer_names.size();
  std::vector<std::filesystem::path> paths(count);
  std::vector<std::optional<ExportError>> failures(count);
  const auto task = [&](std::size_t i) {
    auto path = directory / text::path_from_utf8(stem_file_name(i + 1, layer_names[i]));
    auto wrote = write(i, path);
    if (!wrote) {
      failures[i] = std::move(wrote.error());
      return false;
    }
    if (*wrote) paths[i] = std::move(path);
    return true;
  };
  if (run) {
    run(count, task);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      // Run one by one, a failure ends the loop, so no later stem is written.
      if (!task(i)) break;
    }
  }
  std::vector<std::filesystem::path> written;
  for (std::size_t i = 0; i < count; ++i) {
    if (failures[i]) return text::fail(std::move(*failures[i]));
    if (!paths[i].empty()) written.push_back(std::move(paths[i]));
  }
  return written;
}

std::expected<std::vector<std::filesystem::path>, ExportError> write_stems(std::span<const std::vector<float>> stems,
                                                                           std::span<const std::string> layer_names,
                                                                           const std::filesystem::path& directory) {
  // Only positions with both a name and a stem are written: 3 stems and 5 names write 3.
  return write_stem_files(layer_names.first(std::min(stems.size(), layer_names.size())), directory,
                          [&](std::size_t i, const std::filesystem::path& path) -> std::expected<bool, ExportError> {
                            if (stems[i].empty()) return false;
                            if (auto wrote = write_wav(stems[i], path); !wrote)
                              return text::fail(std::move(wrote.error()));
                            return true;
                          });
}

}  // namespace melodrome::exporter
