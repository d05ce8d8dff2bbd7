/*
 * Each export renders the named song through the player, turns a render failure into an
 * ExportError that carries the render's own error, and only on success hands the samples to the
 * matching writer, whose result it returns as is. The mix and MP3 paths differ only in that
 * writer. The stems path also looks the song up again so the writer receives its layers.
 */
#include "src/track/export/exports.hpp"

#include "src/track/export/mp3.hpp"
#include "src/track/export/stems.hpp"
#include "src/track/export/wav_writer.hpp"
#include "src/track/player/song_render.hpp"

namespace melodrome::exporter {

std::expected<void, ExportError> export_wav(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output) {
  auto mix = player::render_song_stereo_with(program, song_name, base_directory, true);
  // The render error is moved into the Render alternative, so the caller gets it unaltered inside
  // the ExportError.
  if (!mix) return std::unexpected(ExportError{Render{std::move(mix.error())}});
  return write_wav(*mix, output);
}

std::expected<void, ExportError> export_mp3(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output) {
  auto mix = player::render_song_stereo_with(program, song_name, base_directory, true);
  if (!mix) return std::unexpected(ExportError{Render{std::move(mix.error())}});
  return write_mp3(*mix, output);
}

std::expected<std::vector<std::filesystem::path>, ExportError> export_stems(
    const track::SongProgram& program, std::string_view song_name,
    const std::optional<std::filesystem::path>& base_directory, const std::filesystem::path& directory) {
  auto stems = player::render_song_stems_with(program, song_name, base_directory, true);
  if (!stems) return std::unexpected(ExportError{Render{std::move(stems.error())}});
  // Rendering succeeded, so the song exists.
  const song::Song& song = *program.document.sections.songs.find(song_name);
  // The layers go to write_stems together with the rendered stems; the paths it returns are the
  // ones this function returns.
  return write_stems(*stems, song.layers, directory);
}

}  // namespace melodrome::exporter
