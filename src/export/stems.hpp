#pragma once
/// Stems: one stereo WAV file per layer of a song, in one directory.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/export/export_error.hpp"

namespace melodrome::exporter {

/// "{:02} {}.wav": the layer's position in the song (from 1), then the layer
/// name with every '/' and '\' turned into '-'; "01 drums.wav", "100 x.wav".
std::string stem_file_name(std::size_t position, std::string_view layer_name);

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
