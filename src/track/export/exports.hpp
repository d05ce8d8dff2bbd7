#pragma once
/// The three outputs of a song program: one stereo WAV file, one MP3 file, or
/// one WAV file per playing layer (stems) in a directory.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "src/track/export/export_error.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::exporter {

/// Renders the song's mix (mute and solo honoured) and writes it as WAV.
std::expected<void, ExportError> export_wav(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output);

/// Renders the song's mix and writes it as MP3; the file is created only
/// after encoding succeeded.
std::expected<void, ExportError> export_mp3(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output);

/// Renders every playing layer apart and writes "{:02} {name}.wav" for each
/// into `directory`; returns the paths written, in song order.
std::expected<std::vector<std::filesystem::path>, ExportError> export_stems(
    const track::SongProgram& program, std::string_view song_name,
    const std::optional<std::filesystem::path>& base_directory, const std::filesystem::path& directory);

}  // namespace melodrome::exporter
