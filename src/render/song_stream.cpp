#include "src/render/song_stream.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <numeric>
#include <utility>

#include "src/text/result.hpp"
#include "src/song/frames.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/song_render.hpp"
#include "src/synth/hot_path.hpp"

namespace melodrome::render {

namespace {

using text::fail;

constexpr std::uint64_t kBlockBudgetBytes = 16u << 20;
/// Blocks shorter than this are mixed by one thread: sharing them costs more than it saves.
constexpr std::uint64_t kMixShare = 4096;

bool plays(const track::Layer& layer, bool has_solo, bool honour_mute_solo) {
  if (!honour_mute_solo) return true;
  return !layer.mute && (!has_solo || layer.solo);
}

}  // namespace

MELODROME_HOT_PATH void add_scaled(const float* values, std::size_t count, float volume, float* out) {
  for (std::size_t k = 0; k < count; ++k) out[k] += values[k] * volume;
}

struct SongStream::State {
  WorkerPool* pool = nullptr;
  std::unique_ptr<const DocumentBank> bank;  ///< where the layers' streams look names up
  std::vector<const track::Layer*> layers;   ///< in song order
  std::vector<std::optional<LayerStream>> streams;
  std::vector<float> volumes;
  std::uint64_t frames = 0;
  std::uint64_t position = 0;
  std::vector<std::vector<float>> blocks;  ///< one per layer, reused from block to block
  std::vector<std::optional<RenderError>> errors;
  std::vector<std::exception_ptr> thrown;
  std::vector<std::size_t> order;                          ///< in which the layers render, the slowest first
  std::vector<std::chrono::steady_clock::duration> costs;  ///< of each layer's last block
};

SongStream::SongStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
SongStream::SongStream(SongStream&&) noexcept = default;
SongStream& SongStream::operator=(SongStream&&) noexcept = default;
SongStream::~SongStream() = default;

std::expected<SongStream, RenderError> SongStream::open(const track::SongProgram& program, std::string_view song_name,
                                                        const std::optional<std::filesystem::path>& base_directory,
                                                        bool honour_mute_solo, WorkerPool& pool) {
  const track::TrackSections& sections = program.document.sections;
  auto state = std::make_unique<State>();
  state->pool = &pool;
  // Layers only read the document, which the program owns for the run.
  state->bank = std::make_unique<const DocumentBank>(program);
  const DocumentBank& bank = *state->bank;
  auto song = resolve_song_layers(sections, bank, song_name);
  if (!song) return fail(std::move(song.error()));
  state->layers = std::move(song->layers);
  const std::size_t count = state->layers.size();
  state->streams.resize(count);
  state->volumes.resize(count);
  state->blocks.resize(count);
  state->errors.resize(count);
  state->thrown.resize(count);
  state->order.resize(count);
  std::iota(state->order.begin(), state->order.end(), std::size_t{0});
  state->costs.resize(count);
  const bool has_solo = honour_mute_solo && std::any_of(state->layers.begin(), state->layers.end(),
                                                        [](const track::Layer* layer) { return layer->solo; });
  const song::Tempo tempo = song->tempo;
  const Parameters& parameters = song->parameters;
  auto planned = for_each_layer(
      pool, state->layers, state->errors, state->thrown, [&](std::size_t i) -> std::expected<void, RenderError> {
        const track::Layer& layer = *state->layers[i];
        state->volumes[i] = layer.volume;
        if (!plays(layer, has_solo, honour_mute_solo)) return {};
        auto stream = LayerStream::plan(layer, bank, base_directory, tempo);
        if (!stream) return fail(std::move(stream.error()));
        auto effects = apply_layer_effects(layer.effects, bank, tempo);
        if (!effects) return fail(std::move(effects.error()));
        auto chain = EffectChain::make(*effects, song::kSampleRate, parameters, stream->frames());
        if (!chain) return fail(RenderError{OutOfMemory{layer.name}});
        stream->set_effects(std::move(*chain));
        state->streams[i] = std::move(*stream);
        return {};
      });
  if (!planned) return fail(std::move(planned.error()));
  for (const auto& stream : state->streams) {
    if (stream) state->frames = std::max(state->frames, stream->frames());
  }
  return SongStream(std::move(state));
}

std::uint64_t SongStream::frames() const { return state_->frames; }
std::uint64_t SongStream::position() const { return state_->position; }
std::size_t SongStream::layer_count() const { return state_->layers.size(); }
LayerStream* SongStream::layer(std::size_t index) {
  auto& stream = state_->streams[index];
  return stream ? &*stream : nullptr;
}
float SongStream::layer_volume(std::size_t index) const { return state_->volumes[index]; }

std::expected<void, RenderError> SongStream::render_mix(std::span<float> out) {
  State& s = *state_;
  const std::uint64_t first = s.position;
  const std::uint64_t count = out.size() / 2;
  // Each layer renders what it still has of this block on its own.
  auto rendered = for_each_layer(
      *s.pool, s.layers, s.errors, s.thrown,
      [&](std::size_t i) -> std::expected<void, RenderError> {
        auto& stream = s.streams[i];
        if (!stream || stream->position() >= stream->frames()) return {};
        const auto started = std::chrono::steady_clock::now();
        const std::uint64_t take = std::min(count, stream->frames() - stream->position());
        s.blocks[i].resize(2 * take);
        stream->render(s.blocks[i]);
        s.costs[i] = std::chrono::steady_clock::now() - started;
        return {};
      },
      s.order);
  if (!rendered) return fail(std::move(rendered.error()));
  // The costliest layers go first next time, so that no thread is left
  // waiting alone for a long one at the end. Only the timing depends on
  // this order; every value is combined in song order below.
  std::stable_sort(s.order.begin(), s.order.end(),
                   [&](std::size_t a, std::size_t b) { return s.costs[a] > s.costs[b]; });

  // The frames are shared out among the pool; each frame still adds the
  // layers in song order.
  const std::size_t parts = count < kMixShare ? 1 : s.pool->size();
  s.pool->run(parts, [&](std::size_t part) {
    const std::size_t begin = 2 * (count * part / parts);
    const std::size_t end = 2 * (count * (part + 1) / parts);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(begin), out.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
    for (std::size_t i = 0; i < s.layers.size(); ++i) {
      const auto& stream = s.streams[i];
      // A layer that ended before this block adds nothing, not even 0 * volume.
      if (!stream || stream->frames() <= first) continue;
      const std::vector<float>& block = s.blocks[i];
      const float volume = s.volumes[i];
      const std::size_t stop = std::min(end, block.size());
      if (begin < stop) add_scaled(block.data() + begin, stop - begin, volume, out.data() + begin);
    }
    soft_clip_all(out.subspan(begin, end - begin));
  });
  s.position = first + count;
  return {};
}

std::uint64_t block_frames_for(std::size_t layers) {
  const std::uint64_t per_layer = kBlockBudgetBytes / (8 * std::max<std::size_t>(layers, 1));
  return std::clamp<std::uint64_t>(per_layer, 256, 65536);
}

}  // namespace melodrome::render
