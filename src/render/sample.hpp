#pragma once
/// Sample playback: finding a sound's sample files, decoding each once per
/// layer, and playing a decoded sample at a note's speed under its volume
/// envelope.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/song/curve.hpp"
#include "src/song/sound.hpp"
#include "src/render/render_error.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::render {

/// One channel at 44100 frames per second, shared read-only by every note
/// that plays it.
using DecodedSample = std::shared_ptr<const std::vector<float>>;

/// The samples one layer has decoded, keyed by the path as text, so that a
/// file many notes play is read once.
class SampleCache {
 public:
  /// The sample under `key`, or null.
  DecodedSample find(const std::string& key) const;
  void store(std::string key, DecodedSample sample);
  std::size_t size() const { return samples_.size(); }

 private:
  std::unordered_map<std::string, DecodedSample> samples_;
};

/// A zone's path as the renderer opens it: joined onto the document's folder
/// when it is relative and there is a folder, else as written.
std::filesystem::path resolve_path(const std::optional<std::filesystem::path>& base_directory,
                                   const std::filesystem::path& path);

/// The decoded first channel of the file at `path`, at 44100 frames per
/// second, from `cache` when it holds the path (no file is touched) and
/// stored there otherwise. `OpenAudio` when the file cannot be opened,
/// `DecodeAudio` when it is not audio the decoder knows.
/// With `preloaded`, a file decoded while loading is taken from there.
std::expected<DecodedSample, RenderError> load_sample(const std::filesystem::path& path, SampleCache& cache,
                                                      const track::DecodedSamples* preloaded = nullptr);

/// Every sample file the program's sounds name, read through `read` (the
/// disk when it is empty) and decoded as `load_sample` decodes them, keyed
/// as it looks them up; a file that cannot be read is `OpenAudio` with the
/// reason `read` gave.
std::expected<track::DecodedSamples, RenderError> decode_samples(const track::SongProgram& program,
                                                                 const track::ReadBytes& read);

/// `frames` recorded at `rate` frames per second, brought to 44100 by linear
/// interpolation between neighbouring frames: output frame k lies at input
/// position k * rate / 44100 (the ratio reduced by the rates' greatest
/// common divisor), the last input frame standing in for the one after it.
/// 44100 Hz input comes back unchanged; rate 0 gives nothing.
std::vector<float> to_engine_rate(std::span<const float> frames, std::uint32_t rate);

/// The zone a note of `pitch` plays: the first whose range holds the pitch;
/// else the only zone; else the one nearest by either bound, the earlier on a
/// tie. Nothing when there are no zones.
const song::SampleZone* choose_zone(std::span<const song::SampleZone> zones, float pitch);

/// Frames `first` .. `first + out.size()` of a note of `n` frames played
/// from `sample` at `speed` (1 = as recorded): frame i reads position
/// speed * i between its two neighbouring frames (one fused multiply-add),
/// the last frame repeated past the end, times the envelope at i / n and
/// `volume`. Needs a non-empty sample and first + out.size() <= n.
/// How resampling runs: `portable` anywhere, `gather` on processors with
/// AVX2 and FMA, reading eight neighbours per instruction. Both give the
/// same bits.
enum class ResampleKernel { portable, gather };

/// The fastest kernel this processor and build can run.
ResampleKernel fastest_resample_kernel();

void resample_with_volume(std::span<const float> sample, float speed, std::uint64_t n,
                          std::span<const song::WavePoint> envelope, float volume, std::uint64_t first,
                          std::span<float> out, ResampleKernel kernel = fastest_resample_kernel());

/// The whole note: `n` frames, as above from frame 0.
std::vector<float> resample_with_volume(std::span<const float> sample, float speed, std::uint64_t n,
                                        std::span<const song::WavePoint> envelope, float volume);

}  // namespace melodrome::render
