#pragma once
/// The level of a song's mix over time, for pictures and meters: the peak and
/// the RMS of each window of frames, rendered block by block so memory stays
/// bounded however long the song is.

#include <cstdint>
#include <expected>
#include <vector>

#include "src/render/render_error.hpp"
#include "src/render/song_stream.hpp"

namespace melodrome::render {

/// One window of the mix: the largest magnitude of either channel, and the
/// root of the mean square over both channels' samples.
struct Level {
  float peak = 0.0f;
  float rms = 0.0f;

  friend bool operator==(const Level&, const Level&) = default;
};

/// The levels of the rest of `stream`'s mix, one per `window` frames (at
/// least 1); the last window holds what is left. Renders the stream to its
/// end, where a studio tail is found quiet when its end was only a bound.
std::expected<std::vector<Level>, RenderError> level_envelope(SongStream& stream, std::uint64_t window);

}  // namespace melodrome::render
