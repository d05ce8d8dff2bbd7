#pragma once
/// The three outputs of a song program: one stereo WAV file, one MP3 file, or
/// one WAV file per playing layer (stems) in a directory. Each renders the
/// song block by block through the block engine; given a parameter store
/// (`held`), the song plays with its values from the first frame, as
/// `render::SongStream::open` says, else as written. A WAV file and stems are
/// written as the blocks come, in bounded memory; an MP3 is encoded as they
/// come and its stream (about a tenth of the audio's size) is kept until the
/// encoder can fill in its first frame, then written. Every file is written
/// beside its target and put in its place only when whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/export/export_error.hpp"
#include "src/export/loudness.hpp"
#include "src/render/song_layers.hpp"
#include "src/song/profile.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::exporter {

/// Told how many of the output's frames are rendered, out of how many, as
/// the export goes; it may be called from any of the rendering threads, one
/// call at a time.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

using Written = std::expected<void, ExportError>;
/// Takes the next block of an output (a file's writer, an encoder).
using Take = std::function<Written(std::span<const float>)>;
/// Fills the block it is given (interleaved stereo) from its start and says
/// how many frames it made; 0 when the output is complete.
using RenderBlock = std::function<std::expected<std::size_t, ExportError>(std::span<float>)>;

/// Renders blocks of at most `block_frames` with `render` and hands them, in
/// order, to `take` on a second thread, so rendering and writing overlap;
/// the first failure of either ends it.
Written pipe_blocks(std::uint64_t block_frames, const RenderBlock& render, const Take& take);

/// What becomes of a mix between the renderer and its file, beyond writing it.
struct Delivery {
  /// One static gain on every sample; at 1 the samples are written untouched.
  float gain = 1.0f;
  /// When set, receives the loudness of what was written: the samples of a
  /// WAV file, the 16-bit samples an MP3 file encodes.
  Loudness* measured = nullptr;
};

/// Renders the song's mix (mute and solo honoured) and writes it as WAV.
std::expected<void, ExportError> export_wav(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output, const Progress& progress = {},
                                            song::Profile profile = song::Profile::Exact,
                                            const render::Parameters* held = nullptr, const Delivery& delivery = {});

/// Renders the song's mix and encodes it as MP3 while it renders; the file
/// is written only after encoding succeeded.
std::expected<void, ExportError> export_mp3(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output, const Progress& progress = {},
                                            song::Profile profile = song::Profile::Exact,
                                            const render::Parameters* held = nullptr, const Delivery& delivery = {});

/// Renders the song's mix as `export_wav` would and measures it, writing
/// nothing: the first pass of a normalized export.
std::expected<Loudness, ExportError> measure_mix(const track::SongProgram& program, std::string_view song_name,
                                                 const std::optional<std::filesystem::path>& base_directory,
                                                 const Progress& progress = {},
                                                 song::Profile profile = song::Profile::Exact,
                                                 const render::Parameters* held = nullptr);

/// Renders every playing layer apart and writes "{:02} {name}.wav" for each
/// into `directory`; returns the paths written, in song order. With
/// `measured`, the loudness of each file written, in the same order.
std::expected<std::vector<std::filesystem::path>, ExportError> export_stems(
    const track::SongProgram& program, std::string_view song_name,
    const std::optional<std::filesystem::path>& base_directory, const std::filesystem::path& directory,
    const Progress& progress = {}, song::Profile profile = song::Profile::Exact,
    const render::Parameters* held = nullptr, std::vector<Loudness>* measured = nullptr);

}  // namespace melodrome::exporter
