#pragma once
/// Whole songs rendered into whole buffers by playing their song stream
/// through to the end, mixed (soft-clipped) or as stems: what tests, the
/// benchmark and the fuzzer compare the block engine's output with.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/text/result.hpp"
#include "src/render/audio_buffer.hpp"
#include "src/render/layer_mix.hpp"
#include "src/render/song_stream.hpp"
#include "src/render/worker_pool.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::render {

/// Interleaved stereo 32-bit floats at 44100 frames per second.
using StereoBuffer = std::vector<float>;

namespace whole_song {

using text::fail;

/// `render_song_stereo_with`, letting a failed allocation through.
inline std::expected<StereoBuffer, RenderError> mix_song(const track::SongProgram& program, std::string_view song_name,
                                                         const std::optional<std::filesystem::path>& base,
                                                         bool honour_mute_solo, song::Profile profile) {
  WorkerPool pool;
  auto stream = SongStream::open(program, song_name, base, honour_mute_solo, pool, profile);
  if (!stream) return fail(std::move(stream.error()));
  StereoBuffer mix;
  try {
    mix = silent_buffer(2 * stream->frames());
  } catch (const std::bad_alloc&) {
    return fail(RenderError{MixOutOfMemory{}});
  }
  // A studio tail finds its end while it plays: the mix ends where the stream says.
  const std::uint64_t block = block_frames_for(stream->layer_count());
  while (stream->position() < stream->frames()) {
    const std::uint64_t at = stream->position();
    const std::uint64_t count = std::min(block, stream->frames() - at);
    if (auto done = stream->render_mix(std::span(mix).subspan(2 * at, 2 * count)); !done) {
      return fail(std::move(done.error()));
    }
  }
  mix.resize(2 * stream->position());
  return mix;
}

/// `render_song_stems_with`, letting a failed allocation through.
inline std::expected<std::vector<StereoBuffer>, RenderError> stems_of_song(
    const track::SongProgram& program, std::string_view song_name, const std::optional<std::filesystem::path>& base,
    bool honour_mute_solo) {
  WorkerPool pool;
  auto stream = SongStream::open(program, song_name, base, honour_mute_solo, pool);
  if (!stream) return fail(std::move(stream.error()));
  const std::uint64_t longest = stream->frames();
  std::vector<StereoBuffer> stems(stream->layer_count());
  // What a layer's task threw, kept as it was: the handler runs when memory
  // may have run out, so it only stores the exception, allocating nothing.
  std::vector<std::exception_ptr> thrown(stems.size());
  pool.run(stems.size(), [&](std::size_t i) {
    LayerStream* layer = stream->layer(i);
    if (!layer || layer->frames() == 0) return;  // a silent layer gets no stem
    try {
      // Each layer times its volume, then silence (not times anything) to the longest.
      stems[i] = silent_buffer(2 * longest);
      const std::span values = std::span(stems[i]).first(2 * layer->frames());
      layer->render(values);
      const float volume = stream->layer_volume(i);
      for (float& sample : values) sample *= volume;
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  });
  for (std::size_t i = 0; i < thrown.size(); ++i) {
    if (thrown[i]) return fail(layer_failure(thrown[i], stream->layer(i)->name()));
  }
  return stems;
}

}  // namespace whole_song

/// The soft-clipped mix of the song's playing layers, each times its volume.
inline std::expected<StereoBuffer, RenderError> render_song_stereo_with(
    const track::SongProgram& program, std::string_view song_name, const std::optional<std::filesystem::path>& base,
    bool honour_mute_solo, song::Profile profile = song::Profile::Exact) {
  try {
    return whole_song::mix_song(program, song_name, base, honour_mute_solo, profile);
  } catch (const std::bad_alloc&) {
    return text::fail(RenderError{SongOutOfMemory{}});
  }
}

/// One buffer per layer of the song in song order, each times its volume, not
/// clipped; non-empty buffers padded with silence to the longest.
inline std::expected<std::vector<StereoBuffer>, RenderError> render_song_stems_with(
    const track::SongProgram& program, std::string_view song_name, const std::optional<std::filesystem::path>& base,
    bool honour_mute_solo) {
  try {
    return whole_song::stems_of_song(program, song_name, base, honour_mute_solo);
  } catch (const std::bad_alloc&) {
    return text::fail(RenderError{SongOutOfMemory{}});
  }
}

}  // namespace melodrome::render
