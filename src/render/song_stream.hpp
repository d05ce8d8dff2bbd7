#pragma once
/// A song played a block at a time: its playing layers' streams, rendered
/// side by side on a worker pool and combined in song order, either as the
/// soft-clipped mix or one layer at a time for stems. Memory stays bounded
/// however long the song is.

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "src/text/result.hpp"
#include "src/render/layer_render.hpp"
#include "src/render/render_error.hpp"
#include "src/render/song_render.hpp"
#include "src/render/worker_pool.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::render {

/// Runs `task` for each layer on the pool. The first error in song order
/// wins; a task that throws fails its layer with what it threw.
/// `order`, when given, is the order in which the layers are handed out.
template <class Task>
std::expected<void, RenderError> for_each_layer(WorkerPool& pool, std::span<const track::Layer* const> layers,
                                                std::span<std::optional<RenderError>> errors,
                                                std::span<std::exception_ptr> thrown, const Task& task,
                                                std::span<const std::size_t> order = {}) {
  pool.run(layers.size(), [&](std::size_t n) {
    const std::size_t i = order.empty() ? n : order[n];
    try {
      if (auto done = task(i); !done) errors[i] = std::move(done.error());
    } catch (...) {
      // Memory may have run out: keep the exception, allocating nothing.
      thrown[i] = std::current_exception();
    }
  });
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (thrown[i]) {
      const std::exception_ptr failure = std::exchange(thrown[i], nullptr);
      return text::fail(layer_failure(failure, layers[i]->name));
    }
    if (errors[i]) return text::fail(std::move(*std::exchange(errors[i], std::nullopt)));
  }
  return {};
}

class SongStream {
 public:
  /// Plans every playing layer of the song (on the pool), each with its
  /// effects. The first failing layer in song order is the error, as is an
  /// unknown song or layer name. The program must outlive the stream.
  static std::expected<SongStream, RenderError> open(const track::SongProgram& program, std::string_view song_name,
                                                     const std::optional<std::filesystem::path>& base_directory,
                                                     bool honour_mute_solo, WorkerPool& pool);
  SongStream(SongStream&&) noexcept;
  SongStream& operator=(SongStream&&) noexcept;
  ~SongStream();

  /// Where the mix ends: the end of the longest playing layer.
  std::uint64_t frames() const;
  /// The first frame of the next block of the mix.
  std::uint64_t position() const;

  /// Writes the next `out.size() / 2` frames of the mix (interleaved
  /// stereo), which must not go past `frames()`: each layer times its volume,
  /// added in song order (a layer that has ended adds nothing), soft-clipped.
  /// Fails only when memory runs out, naming the first such layer.
  std::expected<void, RenderError> render_mix(std::span<float> out);

  /// The song's layers in song order, and for each the stream of a layer
  /// that plays (nothing for one muted or outside the solo).
  std::size_t layer_count() const;
  LayerStream* layer(std::size_t index);
  float layer_volume(std::size_t index) const;

 private:
  struct State;
  explicit SongStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// out[k] += values[k] * volume for `count` values: a layer added into a mix.
void add_scaled(const float* values, std::size_t count, float volume, float* out);

/// The larger blocks the export renders in for a song of `layers` playing
/// layers: long enough that the pool's threads rarely wait for each other,
/// short enough that the layers' blocks together stay near 16 MB.
std::uint64_t block_frames_for(std::size_t layers);

}  // namespace melodrome::render
