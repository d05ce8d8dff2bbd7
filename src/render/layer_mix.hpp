#pragma once
/// Rounds of layer blocks: the playing layers' next blocks rendered side by
/// side on a worker pool, then added in a fixed order, each times its
/// volume, and soft-clipped. The export's song stream and a live session mix
/// the same way, so a session of one plain song gives the export's samples.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/text/result.hpp"
#include "src/render/layer_render.hpp"
#include "src/render/render_error.hpp"
#include "src/render/studio_stages.hpp"
#include "src/song/profile.hpp"
#include "src/render/worker_pool.hpp"
#include "src/synth/hot_path.hpp"
#include "src/track/entries/layer.hpp"

namespace melodrome::render {

/// The error of a layer whose render ended with an exception: running out
/// of memory as such, anything else with what it says of itself.
RenderError layer_failure(const std::exception_ptr& thrown, const std::string& layer);

/// Runs `task` for each layer on the pool. The first error in the layers'
/// order wins; a task that throws fails its layer with what it threw.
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

/// A layer as a mix plays it: its stream (none for a layer that does not
/// play), its volume, and what the mix keeps of it from block to block.
struct MixedLayer {
  const track::Layer* layer = nullptr;  ///< named by its errors
  std::optional<LayerStream> stream;
  float volume = 1.0f;
  std::vector<float> block;                    ///< its last block, reused
  std::chrono::steady_clock::duration cost{};  ///< of rendering its last block

  /// Whether its stream has frames left to write.
  bool sounding() const { return stream && stream->position() < stream->frames(); }
};

/// Renders and mixes rounds of blocks, keeping what a round needs for the next.
class BlockMixer {
 public:
  /// The studio profile limits the mix's peaks between samples, looking
  /// ahead: its first call renders the layers that much further.
  explicit BlockMixer(WorkerPool& pool, song::Profile profile = song::Profile::Exact);
  BlockMixer(BlockMixer&&) noexcept;
  BlockMixer& operator=(BlockMixer&&) noexcept;
  ~BlockMixer();

  /// Writes the next `out.size() / 2` frames (interleaved stereo) of the
  /// layers sounding now: each renders what it still has of them on the
  /// pool (the costliest last time first, only for the timing), then every
  /// frame is the sum, in the order of `layers`, of each block times its
  /// layer's volume, soft-clipped. A layer that ends within the block adds
  /// only what it has; one ended before adds nothing. Fails when a render
  /// throws, naming the first such layer in that order.
  std::expected<void, RenderError> mix(std::span<MixedLayer* const> layers, std::span<float> out);

 private:
  /// The soft-clipped sum of the layers' next frames, as the exact profile mixes.
  std::expected<void, RenderError> mix_clipped(std::span<MixedLayer* const> layers, std::span<float> out);

  WorkerPool* pool_;
  std::unique_ptr<TruePeakLimiter> limiter_;  ///< the studio profile's, else null
  bool primed_ = false;                       ///< the limiter has looked ahead
  std::vector<float> ahead_;
  std::vector<MixedLayer*> sounding_;
  std::vector<const track::Layer*> named_;
  std::vector<std::size_t> order_;
  std::vector<std::optional<RenderError>> errors_;
  std::vector<std::exception_ptr> thrown_;
};

// Marked where declared too: a function built for several processors must
// be marked before its first use.

/// out[k] += values[k] * volume for `count` values: a layer added into a mix.
MELODROME_HOT_PATH_DECLARATION void add_scaled(const float* values, std::size_t count, float volume, float* out);

/// x unchanged within +-0.8; beyond, a tanh knee bounded by +-1.
float soft_clip(float x);

/// Each value soft-clipped in place.
MELODROME_HOT_PATH_DECLARATION void soft_clip_all(std::span<float> values);

/// The block length to mix `layers` sounding layers in: long enough that
/// the pool's threads rarely wait for each other, short enough that the
/// layers' blocks together stay near 4 MB: a block is written, filtered and
/// mixed while it is still in the processor's caches (64 layers take
/// some 7% less time and a quarter less memory than with 16 MB).
std::uint64_t block_frames_for(std::size_t layers);

}  // namespace melodrome::render
