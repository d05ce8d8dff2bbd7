#pragma once
/// Stems: one stereo WAV file per layer of a song, in one directory.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/export/export_error.hpp"

namespace melodrome::exporter {

/// "{:02} {}.wav": the layer's position in the song (from 1), then the layer
/// name with every '/' and '\' turned into '-'; "01 drums.wav", "100 x.wav".
std::string stem_file_name(std::size_t position, std::string_view layer_name);

/// Writes one stem at `path`: true when written, false when the stem is
/// silent (it keeps its number but gets no file).
using WriteStem = std::function<std::expected<bool, ExportError>(std::size_t index, const std::filesystem::path& path)>;
/// Calls `task` for every index below `count`, perhaps several at once; a
/// runner that goes one by one stops at the first task that returns false.
using RunStems = std::function<void(std::size_t count, const std::function<bool(std::size_t)>& task)>;

/// The one way stems reach their directory: creates `directory` with its
/// missing parents (an existing one is fine), then has `write` write the stem
/// of each layer under its stem file name, through `run` (one by one when
/// empty). Returns the written paths in song order, or the first failure in
/// song order. Errors: `CreateFile` when the directory cannot be created.
std::expected<std::vector<std::filesystem::path>, ExportError> write_stem_files(
    std::span<const std::string> layer_names, const std::filesystem::path& directory, const WriteStem& write,
    const RunStems& run = {});

/// Creates `directory` with its missing parents (an existing one is fine) and
/// writes each non-empty stem, paired with the layer name at the same
/// position, under its stem file name. An empty stem writes no file but keeps
/// its number. Returns the written paths in song order.
/// Errors: `CreateFile` when the directory cannot be created; `WriteAudio`
/// when a stem cannot be written, stopping there with earlier stems left.
std::expected<std::vector<std::filesystem::path>, ExportError> write_stems(std::span<const std::vector<float>> stems,
                                                                           std::span<const std::string> layer_names,
                                                                           const std::filesystem::path& directory);

}  // namespace melodrome::exporter
