#include "src/export/exports.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "src/text/result.hpp"
#include "src/export/mp3.hpp"
#include "src/export/stems.hpp"
#include "src/export/wav_writer.hpp"
#include "src/render/song_stream.hpp"
#include "src/render/worker_pool.hpp"

namespace melodrome::exporter {

namespace {

using text::fail;

ExportError render_error(render::RenderError error) { return ExportError{Render{std::move(error)}}; }

/// Blocks on their way from the renderer to the writer: the renderer fills
/// free blocks in turn while another thread hands the full ones, in order,
/// to the writer or encoder, so the two overlap.
class BlockPipe {
 public:
  explicit BlockPipe(std::uint64_t block_frames) {
    for (auto& block : blocks_) block.reserve(2 * block_frames);
  }

  /// Renders blocks through `take` until `render` makes none; the first
  /// failure of either side ends it. Memory running out on either side is
  /// a failure like any other; any other exception ends the writer first
  /// and then goes on to the caller.
  Written run(std::uint64_t block_frames, const RenderBlock& render, const Take& take) {
    std::jthread writer;
    try {
      writer = std::jthread([&] { drain(take); });
    } catch (const std::system_error&) {
      // Without a second thread the blocks are written as they are rendered.
      return out_of_memory_as_failure([&] { return run_alone(block_frames, render, take); });
    }
    try {
      while (true) {
        std::vector<float>* block = next_free();
        if (!block) break;  // the writer failed
        block->resize(2 * block_frames);
        auto made = render(*block);
        if (!made) {
          stop(std::move(made.error()));
          break;
        }
        if (*made == 0) break;
        block->resize(2 * *made);
        push();
      }
    } catch (const std::bad_alloc&) {
      stop(out_of_memory());
    } catch (...) {
      // The writer must not wait for blocks that will never come.
      stop(out_of_memory());
      writer.join();
      throw;
    }
    finish_pushing();
    writer.join();
    if (thrown_) std::rethrow_exception(thrown_);
    if (failure_) return fail(std::move(*failure_));
    return {};
  }

 private:
  static constexpr std::size_t kBlocks = 4;

  static ExportError out_of_memory() { return render_error(render::SongOutOfMemory{}); }

  template <class Run>
  static Written out_of_memory_as_failure(const Run& body) {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      return fail(out_of_memory());
    }
  }

  Written run_alone(std::uint64_t block_frames, const RenderBlock& render, const Take& take) {
    std::vector<float>& block = blocks_[0];
    while (true) {
      block.resize(2 * block_frames);
      auto made = render(block);
      if (!made) return fail(std::move(made.error()));
      if (*made == 0) return {};
      block.resize(2 * *made);
      if (auto taken = take(block); !taken) return taken;
    }
  }

  /// The next block to render into, once the writer has let go of it; null
  /// when the writer has failed.
  std::vector<float>* next_free() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || full_ < kBlocks; });
    if (failure_) return nullptr;
    return &blocks_[(first_ + full_) % kBlocks];
  }

  void push() {
    {
      const std::lock_guard lock(mutex_);
      ++full_;
    }
    changed_.notify_all();
  }

  void finish_pushing() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }

  void stop(ExportError error) {
    {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::move(error);
    }
    changed_.notify_all();
  }

  void drain(const Take& take) {
    while (true) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return full_ > 0 || done_ || failure_; });
      if (failure_ || full_ == 0) return;
      std::vector<float>& block = blocks_[first_];
      lock.unlock();
      Written taken;
      try {
        taken = take(block);
      } catch (const std::bad_alloc&) {
        taken = fail(out_of_memory());
      } catch (...) {
        // Handed to the rendering thread, which rethrows it once joined.
        thrown_ = std::current_exception();
        taken = fail(out_of_memory());
      }
      if (!taken) {
        stop(std::move(taken.error()));
        return;
      }
      lock.lock();
      first_ = (first_ + 1) % kBlocks;
      --full_;
      lock.unlock();
      changed_.notify_all();
    }
  }

  std::array<std::vector<float>, kBlocks> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t first_ = 0;  ///< the oldest full block
  std::size_t full_ = 0;
  bool done_ = false;
  std::optional<ExportError> failure_;
  std::exception_ptr thrown_;  ///< what the writer threw, other than running out of memory
};

}  // namespace

Written pipe_blocks(std::uint64_t block_frames, const RenderBlock& render, const Take& take) {
  BlockPipe pipe(block_frames);
  return pipe.run(block_frames, render, take);
}

namespace {

/// Opens the song's stream on `pool`, or the render error.
std::expected<render::SongStream, ExportError> open_song(const track::SongProgram& program, std::string_view song_name,
                                                         const std::optional<std::filesystem::path>& base_directory,
                                                         render::WorkerPool& pool, song::Profile profile,
                                                         const render::Parameters* held) {
  try {
    auto stream = render::SongStream::open(program, song_name, base_directory, true, pool, profile, held);
    if (!stream) return fail(render_error(std::move(stream.error())));
    return std::move(*stream);
  } catch (const std::bad_alloc&) {
    return fail(render_error(render::SongOutOfMemory{}));
  }
}

/// Renders the mix of the song, times `gain`, into `take`, block by block,
/// on `workers` threads (0: one per hardware thread). `start` is told the
/// song's length, or nothing while a studio tail has still to find its end.
Written play_mix(const track::SongProgram& program, std::string_view song_name,
                 const std::optional<std::filesystem::path>& base_directory, const Progress& progress,
                 song::Profile profile, const render::Parameters* held, unsigned workers, float gain,
                 const std::function<std::expected<Take, ExportError>(std::optional<std::uint64_t> frames)>& start,
                 const std::function<Written()>& finish) {
  render::WorkerPool pool(workers);
  auto stream = open_song(program, song_name, base_directory, pool, profile, held);
  if (!stream) return fail(std::move(stream.error()));
  auto take = start(stream->ends_known() ? std::optional(stream->frames()) : std::nullopt);
  if (!take) return fail(std::move(take.error()));
  const std::uint64_t block_frames = render::block_frames_for(stream->layer_count());
  const RenderBlock render = [&](std::span<float> block) -> std::expected<std::size_t, ExportError> {
    const std::uint64_t at = stream->position();
    std::uint64_t count = std::min<std::uint64_t>(block.size() / 2, stream->frames() - at);
    if (count == 0) return 0;
    try {
      if (auto rendered = stream->render_mix(block.first(2 * count)); !rendered) {
        return fail(render_error(std::move(rendered.error())));
      }
    } catch (const std::bad_alloc&) {
      return fail(render_error(render::SongOutOfMemory{}));
    }
    // A tail may have found its end within the block.
    count = stream->position() - at;
    if (gain != 1.0f) {
      for (float& sample : block.first(2 * count)) sample *= gain;
    }
    if (progress) progress(at + count, stream->frames());
    return count;
  };
  if (auto played = pipe_blocks(block_frames, render, *take); !played) return played;
  return finish();
}

/// A meter for `delivery`, when it asks for one.
std::expected<std::optional<LoudnessMeter>, ExportError> meter_for(const Delivery& delivery, Samples samples) {
  if (!delivery.measured) return std::nullopt;
  auto meter = LoudnessMeter::create(samples);
  if (!meter) return fail(std::move(meter.error()));
  return std::optional<LoudnessMeter>(std::move(*meter));
}

/// `take`, with what it takes measured first when there is a meter.
Take measuring(std::optional<LoudnessMeter>& meter, Take take) {
  if (!meter) return take;
  return [&meter, take = std::move(take)](std::span<const float> block) -> Written {
    if (auto added = meter->add(block); !added) return added;
    return take(block);
  };
}

/// The meter's figures into `delivery` once the file is in place.
Written report(const std::optional<LoudnessMeter>& meter, const Delivery& delivery) {
  if (!meter) return {};
  auto figures = meter->loudness();
  if (!figures) return fail(std::move(figures.error()));
  *delivery.measured = *figures;
  return {};
}

}  // namespace

std::expected<void, ExportError> export_wav(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output, const Progress& progress,
                                            song::Profile profile, const render::Parameters* held,
                                            const Delivery& delivery) {
  auto meter = meter_for(delivery, Samples::Float);
  if (!meter) return fail(std::move(meter.error()));
  std::optional<WavFile> file;
  return play_mix(
      program, song_name, base_directory, progress, profile, held, 0, delivery.gain,
      [&](std::optional<std::uint64_t> frames) -> std::expected<Take, ExportError> {
        auto created = frames ? WavFile::create(output, *frames) : WavFile::create_growing(output);
        if (!created) return fail(std::move(created.error()));
        file.emplace(std::move(*created));
        return measuring(*meter, [&](std::span<const float> block) { return file->write(block); });
      },
      [&]() -> Written {
        if (auto finished = file->finish(); !finished) return finished;
        return report(*meter, delivery);
      });
}

std::expected<void, ExportError> export_mp3(const track::SongProgram& program, std::string_view song_name,
                                            const std::optional<std::filesystem::path>& base_directory,
                                            const std::filesystem::path& output, const Progress& progress,
                                            song::Profile profile, const render::Parameters* held,
                                            const Delivery& delivery) {
  auto meter = meter_for(delivery, Samples::Pcm16);
  if (!meter) return fail(std::move(meter.error()));
  std::optional<Mp3Encoder> encoder;
  // The encoder is the longer job: it keeps a hardware thread to itself, and
  // the song renders on the others.
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency()) - 1;
  return play_mix(
      program, song_name, base_directory, progress, profile, held, workers, delivery.gain,
      [&](std::optional<std::uint64_t>) -> std::expected<Take, ExportError> {
        auto created = Mp3Encoder::create();
        if (!created) return fail(std::move(created.error()));
        encoder.emplace(std::move(*created));
        return measuring(*meter, [&](std::span<const float> block) { return encoder->encode(block); });
      },
      [&]() -> Written {
        if (auto finished = encoder->finish(output); !finished) return finished;
        return report(*meter, delivery);
      });
}

std::expected<Loudness, ExportError> measure_mix(const track::SongProgram& program, std::string_view song_name,
                                                 const std::optional<std::filesystem::path>& base_directory,
                                                 const Progress& progress, song::Profile profile,
                                                 const render::Parameters* held) {
  auto meter = LoudnessMeter::create(Samples::Float);
  if (!meter) return fail(std::move(meter.error()));
  Loudness figures;
  const auto measured = play_mix(
      program, song_name, base_directory, progress, profile, held, 0, 1.0f,
      [&](std::optional<std::uint64_t>) -> std::expected<Take, ExportError> {
        return Take([&](std::span<const float> block) { return meter->add(block); });
      },
      [&]() -> Written {
        auto got = meter->loudness();
        if (!got) return fail(std::move(got.error()));
        figures = *got;
        return {};
      });
  if (!measured) return fail(std::move(measured.error()));
  return figures;
}

std::expected<std::vector<std::filesystem::path>, ExportError> export_stems(
    const track::SongProgram& program, std::string_view song_name,
    const std::optional<std::filesystem::path>& base_directory, const std::filesystem::path& directory,
    const Progress& progress, song::Profile profile, const render::Parameters* held, std::vector<Loudness>* measured) {
  render::WorkerPool pool;
  auto stream = open_song(program, song_name, base_directory, pool, profile, held);
  if (!stream) return fail(std::move(stream.error()));
  // Rendering succeeded, so the song exists.
  const song::Song& song = *program.document.sections.songs.find(song_name);
  const std::uint64_t longest = stream->frames();
  const std::uint64_t block_frames = render::block_frames_for(1);
  std::atomic<std::uint64_t> done{0};
  std::mutex reporting;
  std::uint64_t playing = 0;
  for (std::size_t i = 0; i < stream->layer_count(); ++i) {
    if (stream->layer(i) && stream->layer(i)->frames() > 0) ++playing;
  }
  const std::uint64_t total = playing * longest;
  // Each stem's figures in its layer's place, so they come out in song order.
  std::vector<std::optional<Loudness>> figures(measured ? stream->layer_count() : 0);

  // One stem per task: each layer times its volume, then silence (not times
  // anything) to the song's end, written as it renders. While a studio tail
  // has still to find its end, each stem is written as far as its layer goes
  // and made as long as the longest once every layer has ended.
  const bool ends_known = stream->ends_known();
  std::vector<std::optional<WavFile>> unfinished(stream->layer_count());
  const auto write_stem = [&](std::size_t i, const std::filesystem::path& path) -> std::expected<bool, ExportError> {
    render::LayerStream* layer = stream->layer(i);
    if (!layer || layer->frames() == 0) return false;
    auto file = ends_known ? WavFile::create(path, longest) : WavFile::create_growing(path);
    if (!file) return fail(std::move(file.error()));
    const float volume = stream->layer_volume(i);
    std::optional<LoudnessMeter> meter;
    if (measured) {
      auto created = LoudnessMeter::create(Samples::Float);
      if (!created) return fail(std::move(created.error()));
      meter.emplace(std::move(*created));
    }
    std::vector<float> block;
    for (std::uint64_t at = 0; at < (ends_known ? longest : layer->frames());) {
      std::uint64_t count = std::min(block_frames, (ends_known ? longest : layer->frames()) - at);
      block.assign(2 * count, 0.0f);
      if (at < layer->frames()) {
        const std::span values = std::span(block).first(2 * std::min(count, layer->frames() - at));
        layer->render(values);
        for (float& sample : values) sample *= volume;
      }
      if (!ends_known) count = std::min(count, layer->frames() - at);
      const std::span written = std::span(block).first(2 * count);
      if (meter) {
        if (auto added = meter->add(written); !added) return fail(std::move(added.error()));
      }
      if (auto wrote = file->write(written); !wrote) return fail(std::move(wrote.error()));
      at += count;
      if (progress) {
        const std::uint64_t now = done += count;
        const std::lock_guard lock(reporting);
        progress(now, total);
      }
    }
    // The silence a growing stem is padded with later is below the meter's
    // gate, so the figures are whole already.
    if (meter) {
      auto loudness = meter->loudness();
      if (!loudness) return fail(std::move(loudness.error()));
      figures[i] = *loudness;
    }
    if (!ends_known) {
      unfinished[i].emplace(std::move(*file));
      return true;
    }
    if (auto finished = file->finish(); !finished) return fail(std::move(finished.error()));
    return true;
  };
  const std::span layer_names = std::span(song.layers).first(stream->layer_count());
  auto written = write_stem_files(
      layer_names, directory,
      [&](std::size_t i, const std::filesystem::path& path) -> std::expected<bool, ExportError> {
        try {
          return write_stem(i, path);
        } catch (...) {
          return fail(render_error(render::layer_failure(std::current_exception(), stream->layer(i)->name())));
        }
      },
      [&](std::size_t count, const std::function<bool(std::size_t)>& task) {
        pool.run(count, [&](std::size_t i) { task(i); });
      });
  if (!written) return written;
  if (!ends_known) {
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < stream->layer_count(); ++i) {
      if (stream->layer(i)) end = std::max(end, stream->layer(i)->frames());
    }
    for (std::size_t i = 0; i < unfinished.size(); ++i) {
      if (!unfinished[i]) continue;
      const std::vector<float> silence(2 * block_frames, 0.0f);
      for (std::uint64_t at = stream->layer(i)->frames(); at < end;) {
        const std::uint64_t count = std::min(block_frames, end - at);
        if (auto wrote = unfinished[i]->write(std::span(silence).first(2 * count)); !wrote) {
          return fail(std::move(wrote.error()));
        }
        at += count;
      }
      if (auto finished = unfinished[i]->finish(); !finished) return fail(std::move(finished.error()));
    }
  }
  if (measured) {
    for (const std::optional<Loudness>& stem : figures) {
      if (stem) measured->push_back(*stem);
    }
  }
  return written;
}

}  // namespace melodrome::exporter
