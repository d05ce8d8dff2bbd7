/*
 * Converts interleaved stereo float audio from `song::kSampleRate` to another rate through a soxr
 * stream. `make` builds the soxr handle and stores it with the output-to-input ratio in a `State`
 * that the `Resampler` owns. `convert` pushes one block into the stream and appends whatever
 * output it produces. An empty block flushes the stream.
 */
#include "src/embed/resampler.hpp"

#include <soxr.h>

#include <cmath>

#include "src/song/frames.hpp"

namespace melodrome::embed {

struct Resampler::State {
  struct Delete {
    void operator()(soxr_t soxr) const { soxr_delete(soxr); }
  };
  // The custom deleter runs `soxr_delete` when the `State` is destroyed, so moved-from and
  // destroyed resamplers need no explicit cleanup.
  std::unique_ptr<std::remove_pointer_t<soxr_t>, Delete> soxr;
  // Output frames per input frame, used only to size the output buffer in `convert`.
  double ratio = 1.0;
};

Resampler::Resampler(std::unique_ptr<State> state) : state_(std::move(state)) {}
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;
Resampler::~Resampler() = default;

std::expected<Resampler, std::string> Resampler::make(std::uint32_t rate) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the same bytes on every run, and no thread of its own.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  // Two channels, converting from the engine rate to `rate`, with the io, quality and runtime
  // specs built above.
  soxr_t soxr = soxr_create(static_cast<double>(song::kSampleRate), static_cast<double>(rate), 2, &error, &io,
                            &quality, &runtime);
  if (error != nullptr) {
    soxr_delete(soxr);
    return std::unexpected(std::string(error));
  }
  auto state = std::make_unique<State>();
  state->soxr.reset(soxr);
  state->ratio = static_cast<double>(rate) / static_cast<double>(song::kSampleRate);
  return Resampler(std::move(state));
}

void Resampler::convert(std::span<const float> block, std::vector<float>& out) {
  const std::size_t frames = block.size() / 2;
  // Room for a whole block's output at once, so each block is one call.
  const auto room = static_cast<std::size_t>(std::ceil(static_cast<double>(kBlockFrames) * state_->ratio)) + 64;
  // An empty block passes null input to soxr, which ends the input and drains it; the loop keeps
  // pulling until soxr yields nothing.
  const bool ending = frames == 0;
  std::size_t used = 0;
  do {
    const std::size_t at = out.size();
    out.resize(at + 2 * room);
    std::size_t taken = 0;
    std::size_t made = 0;
    soxr_process(state_->soxr.get(), ending ? nullptr : block.data() + 2 * used, frames - used, &taken,
                 out.data() + at, room, &made);
    // `out` is grown to `room` frames, then trimmed back to the two floats per frame that soxr
    // actually produced.
    out.resize(at + 2 * made);
    used += taken;
    if (ending && made == 0) break;
  } while (ending || used < frames);
}

}  // namespace melodrome::embed
