#pragma once
/// A song played a block at a time: its playing layers' streams, rendered
/// side by side on a worker pool and combined in song order, either as the
/// soft-clipped mix or one layer at a time for stems. Memory stays bounded
/// however long the song is.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/render/layer_mix.hpp"
#include "src/render/layer_render.hpp"
#include "src/render/render_error.hpp"
#include "src/render/song_layers.hpp"
#include "src/render/worker_pool.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::render {

class SongStream {
 public:
  /// Plans every playing layer of the song (on the pool), each with its
  /// effects. The first failing layer in song order is the error, as is an
  /// unknown song or layer name. The program must outlive the stream.
  /// `held`, when given, is a parameter store the song plays with from its
  /// first frame, as a session holding those values would play it: the
  /// song's defaults fill what it lacks, and the tempo binding, the volume
  /// bindings and the parameter filters follow it. Without it the song
  /// plays as written (its bindings unread, its filters at the defaults).
  static std::expected<SongStream, RenderError> open(const track::SongProgram& program, std::string_view song_name,
                                                     const std::optional<std::filesystem::path>& base_directory,
                                                     bool honour_mute_solo, WorkerPool& pool,
                                                     song::Profile profile = song::Profile::Exact,
                                                     const Parameters* held = nullptr);
  SongStream(SongStream&&) noexcept;
  SongStream& operator=(SongStream&&) noexcept;
  ~SongStream();

  /// Where the mix ends: the end of the longest playing layer. While a
  /// studio tail rings, the furthest it can end; a block that finds the end
  /// moves it there (see `render_mix`).
  std::uint64_t frames() const;
  /// Whether `frames()` is where the mix ends, not only a bound.
  bool ends_known() const;
  /// The first frame of the next block of the mix.
  std::uint64_t position() const;

  /// Writes the next `out.size() / 2` frames of the mix (interleaved
  /// stereo), which must not go past `frames()`: each layer times its volume,
  /// added in song order (a layer that has ended adds nothing), soft-clipped
  /// (and in the studio profile kept under full scale between samples).
  /// When the mix ends within the block (a tail found quiet), `frames()` and
  /// `position()` become that end and the frames after it are not the
  /// song's. Fails only when memory runs out, naming the first such layer.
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

}  // namespace melodrome::render
