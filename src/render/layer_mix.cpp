#include "src/render/layer_mix.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "src/song/float_math.hpp"
#include "src/synth/hot_path.hpp"

namespace melodrome::render {

namespace {

constexpr std::uint64_t kBlockBudgetBytes = 4u << 20;
/// Blocks shorter than this are mixed by one thread: sharing them costs more than it saves.
constexpr std::uint64_t kMixShare = 4096;
/// Where the soft clip's curve starts.
constexpr float kKnee = 0.8f;

}  // namespace

RenderError layer_failure(const std::exception_ptr& thrown, const std::string& layer) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return OutOfMemory{layer};
  } catch (const std::exception& e) {
    return LayerFailed{layer, e.what()};
  } catch (...) {
    return LayerFailed{layer, "unknown failure"};
  }
}

BlockMixer::BlockMixer(WorkerPool& pool, song::Profile profile) : pool_(&pool) {
  if (profile == song::Profile::Studio) limiter_ = std::make_unique<TruePeakLimiter>();
}
BlockMixer::BlockMixer(BlockMixer&&) noexcept = default;
BlockMixer& BlockMixer::operator=(BlockMixer&&) noexcept = default;
BlockMixer::~BlockMixer() = default;

std::expected<void, RenderError> BlockMixer::mix(std::span<MixedLayer* const> layers, std::span<float> out) {
  if (!limiter_) return mix_clipped(layers, out);
  if (!primed_) {
    // The limiter's first frames out are from before the song: what it
    // looks ahead at is rendered now and those frames are dropped.
    ahead_.assign(2 * TruePeakLimiter::kDelay, 0.0f);
    if (auto mixed = mix_clipped(layers, ahead_); !mixed) return mixed;
    limiter_->process(ahead_, ahead_);
    primed_ = true;
  }
  if (auto mixed = mix_clipped(layers, out); !mixed) return mixed;
  ahead_.assign(out.begin(), out.end());
  limiter_->process(ahead_, out);
  return {};
}

std::expected<void, RenderError> BlockMixer::mix_clipped(std::span<MixedLayer* const> layers, std::span<float> out) {
  const std::uint64_t count = out.size() / 2;
  sounding_.clear();
  named_.clear();
  for (MixedLayer* layer : layers) {
    if (!layer->sounding()) continue;
    sounding_.push_back(layer);
    named_.push_back(layer->layer);
  }
  errors_.resize(sounding_.size());
  thrown_.resize(sounding_.size());
  // The costliest layers start first, so that no thread is left waiting
  // alone for a long one at the end; the values are added in order below.
  order_.resize(sounding_.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::size_t a, std::size_t b) { return sounding_[a]->cost > sounding_[b]->cost; });
  auto rendered = for_each_layer(
      *pool_, named_, errors_, thrown_,
      [&](std::size_t i) -> std::expected<void, RenderError> {
        MixedLayer& layer = *sounding_[i];
        const auto started = std::chrono::steady_clock::now();
        LayerStream& stream = *layer.stream;
        const std::uint64_t take = std::min(count, stream.frames() - stream.position());
        layer.block.resize(2 * take);
        stream.render(layer.block);
        layer.cost = std::chrono::steady_clock::now() - started;
        return {};
      },
      order_);
  if (!rendered) return text::fail(std::move(rendered.error()));

  // The frames are shared out among the pool; each frame still adds the
  // layers in order.
  const std::size_t parts = count < kMixShare ? 1 : pool_->size();
  pool_->run(parts, [&](std::size_t part) {
    const std::size_t begin = 2 * (count * part / parts);
    const std::size_t end = 2 * (count * (part + 1) / parts);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(begin), out.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
    for (const MixedLayer* layer : sounding_) {
      const std::vector<float>& block = layer->block;
      const std::size_t stop = std::min(end, block.size());
      if (begin < stop) add_scaled(block.data() + begin, stop - begin, layer->volume, out.data() + begin);
    }
    soft_clip_all(out.subspan(begin, end - begin));
  });
  return {};
}

MELODROME_HOT_PATH void add_scaled(const float* values, std::size_t count, float volume, float* out) {
  for (std::size_t k = 0; k < count; ++k) out[k] += values[k] * volume;
}

float soft_clip(float x) {
  constexpr float kRoom = 0.19999999f;  // 1 - 0.8 in single precision
  const float magnitude = std::fabs(x);
  if (magnitude <= kKnee) return x;
  if (std::isnan(x)) return x;
  const float shaped = kKnee + kRoom * song::math::tanh((magnitude - kKnee) / kRoom);
  return x < 0.0f ? -shaped : shaped;
}

MELODROME_HOT_PATH void soft_clip_all(std::span<float> values) {
  // Most of a mix stays inside the knee: whole runs are checked many values
  // per instruction and only runs with a louder value take the curve.
  constexpr std::size_t kRun = 16;
  std::size_t k = 0;
  for (; k + kRun <= values.size(); k += kRun) {
    bool inside = true;
    for (std::size_t i = k; i < k + kRun; ++i) inside &= std::fabs(values[i]) <= kKnee;
    if (inside) continue;
    for (std::size_t i = k; i < k + kRun; ++i) values[i] = soft_clip(values[i]);
  }
  for (; k < values.size(); ++k) values[k] = soft_clip(values[k]);
}

std::uint64_t block_frames_for(std::size_t layers) {
  const std::uint64_t per_layer = kBlockBudgetBytes / (8 * std::max<std::size_t>(layers, 1));
  return std::clamp<std::uint64_t>(per_layer, 256, 65536);
}

}  // namespace melodrome::render
