/*
 * Echoes interleaved stereo in place. One allocation is split into two circular delay lines, one
 * per channel. The value each line reads back is fed back into the line with the new input and
 * also mixed with the dry signal.
 */
#include "src/track/player/effects/echo.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "src/song/saturating.hpp"
#include "src/track/player/effects/effect_support.hpp"

namespace melodrome::player {
namespace {

struct EchoChannel {
  float* line;
  std::size_t length;
  float feedback;
  float mix;
  std::size_t position = 0;

  // Reads the value stored `length` frames ago and overwrites it with feedback · d + x, so each
  // repeat is scaled by feedback once more; the output is x·(1−mix) + d·mix.
  float tick(float x) {
    const float d = line[position];
    line[position] = feedback * d + x;
    if (++position == length) position = 0;
    return std::fma(x, 1.0f - mix, d * mix);
  }
};

}  // namespace

std::expected<void, EffectsOutOfMemory> apply_echo(std::span<float> buffer, const song::Echo& echo,
                                                   float sample_rate) {
  const std::size_t frames = frame_count(buffer);
  if (frames == 0) return {};
  // The delay in frames, saturating: 0.25 s at 48000 Hz is 12000 frames.
  const std::uint64_t delay = song::saturating_u64(std::fmax(echo.delay_seconds, 0.0f) * sample_rate);
  // At least one frame and at most the buffer's frames, since tails end at the buffer's end.
  const std::size_t length = limited(std::max<std::uint64_t>(delay, 1), frames);
  const float feedback = std::clamp(echo.feedback, 0.0f, 0.95f);
  const float mix = std::clamp(echo.mix, 0.0f, 1.0f);

  // The left line takes the first `length` values and the right line the rest.
  auto lines = allocate_delay_line(2 * length);
  if (!lines) return std::unexpected(lines.error());
  EchoChannel left{lines->data(), length, feedback, mix};
  EchoChannel right{lines->data() + length, length, feedback, mix};
  for (std::size_t f = 0; f < frames; ++f) {
    buffer[2 * f] = left.tick(buffer[2 * f]);
    buffer[2 * f + 1] = right.tick(buffer[2 * f + 1]);
  }
  return {};
}

}  // namespace melodrome::player
