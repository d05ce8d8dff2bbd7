#pragma once
/// Pictures of a loaded document: a song on its timeline with the level of
/// its mix, a sound, a drawn wave, a tuning. Each is drawn as PNG or SVG
/// bytes; nothing here touches a file.

#include <expected>
#include <string>
#include <string_view>

#include "src/render/worker_pool.hpp"
#include "src/plot/canvas.hpp"
#include "src/plot/plot_error.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::plot {

struct PictureOptions {
  Format format = Format::Png;
  int width = 1200;  ///< pixels; the height follows from the content
};

/// The narrowest picture that still leaves room for labels and a timeline.
inline constexpr int kMinWidth = 400;
/// The widest: beyond it a PNG's pixels alone would take hundreds of MB.
inline constexpr int kMaxWidth = 16000;

/// The song: its parameters, bindings and stingers under the title, a
/// timeline in bars and seconds (a tempo ramp shows as the bars' spacing),
/// one lane per layer with its mix settings and its
/// expanded notes at pitch and length, motif and subtrack placements marked,
/// markers, jump-ats with their targets, the subtitle track of the song's
/// name, and under it the peak and RMS of the rendered mix over time.
std::expected<std::string, PlotError> song_picture(const track::SongProgram& program, std::string_view song,
                                                   const PictureOptions& options, render::WorkerPool& pool);

/// The sound's wave over one cycle, its harmonics, and its level envelope
/// and filter sweep over a note.
std::expected<std::string, PlotError> sound_picture(const track::SongProgram& program, std::string_view sound,
                                                    const PictureOptions& options);

/// One cycle of a drawn wave with its vertices.
std::expected<std::string, PlotError> wave_picture(const track::SongProgram& program, std::string_view wave,
                                                   const PictureOptions& options);

/// The tuning's steps over one period against twelve equal steps, in cents.
std::expected<std::string, PlotError> tuning_picture(const track::SongProgram& program, std::string_view tuning,
                                                     const PictureOptions& options);

}  // namespace melodrome::plot
