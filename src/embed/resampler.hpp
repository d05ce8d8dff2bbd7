#pragma once
/// The engine's 44100 Hz frames at another rate, through a high-quality
/// resampler. The input is always handed over in blocks of `kBlockFrames`
/// (the last one shorter), so the output depends on the music alone, never
/// on how a caller cuts its calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace melodrome::embed {

class Resampler {
 public:
  /// Engine frames per block handed to the resampler.
  static constexpr std::size_t kBlockFrames = 1024;

  /// A resampler from 44100 Hz to `rate`, or the resampler's reason it cannot be made.
  static std::expected<Resampler, std::string> make(std::uint32_t rate);
  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;
  ~Resampler();

  /// Converts one block of interleaved stereo engine frames (`kBlockFrames`
  /// of them, fewer only for the last) and appends what comes out to `out`.
  /// An empty block is the end: what the resampler still holds comes out.
  void convert(std::span<const float> block, std::vector<float>& out);

 private:
  struct State;
  explicit Resampler(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace melodrome::embed
