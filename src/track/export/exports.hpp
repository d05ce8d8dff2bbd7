#pragma once
/// The three outputs of a song program: one stereo WAV file, one MP3 file, or
/// one WAV file per playing layer (stems) in a directory. Each renders the
/// song block by block through the block engine and writes the blocks as
/// they come, in bounded memory; every file is written beside its target
/// and put in its place only when whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "src/track/export/export_error.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::exporter {

/// Told how many of the output's frames are rendered, out of how many, as
/// the export goes; it may be called from any of the rendering threads, one
/// call at a time.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

/// Renders the song's mix (mute and solo honoured) and writes it as WAV.
std::expected<void, ExportError> export_wav(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output, const Progress& progress = {});

/// Renders the song's mix and encodes it as MP3 while it renders; the file
/// is written only after encoding succeeded.
std::expected<void, ExportError> export_mp3(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output, const Progress& progress = {});

/// Renders every playing layer apart and writes "{:02} {name}.wav" for each
/// into `directory`; returns the paths written, in song order.
std::expected<std::vector<std::filesystem::path>, ExportError> export_stems(
    const track::SongProgram& program, std::string_view song_name,
    const std::optional<std::filesystem::path>& base_directory, const std::filesystem::path& directory,
    const Progress& progress = {});

}  // namespace melodrome::exporter
