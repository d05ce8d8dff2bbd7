/*
 * Builds a feedback echo with one delay line per channel, both as long as the delay, and runs each
 * stereo frame through them in place. At the shared ring position, each line's old value is read
 * as the echo and replaced by feedback times it plus the input. That echo is then mixed with the
 * dry input, and the position is stored back so the next block carries on where this one stopped.
 */
#include "src/render/effects/echo.hpp"

#include <algorithm>
#include <cmath>

#include "src/song/saturating.hpp"
#include "src/render/effects/effect_support.hpp"

namespace melodrome::render {

std::expected<EchoEffect, EffectsOutOfMemory> EchoEffect::make(const song::Echo& echo, float sample_rate,
                                                               std::size_t frames) {
  EchoEffect effect;
  const std::uint64_t delay = song::saturating_u64(std::fmax(echo.delay_seconds, 0.0f) * sample_rate);
  effect.feedback_ = std::clamp(echo.feedback, 0.0f, 0.95f);
  effect.mix_ = std::clamp(echo.mix, 0.0f, 1.0f);
  for (DelayLine& line : effect.lines_) {
    auto made = DelayLine::make(std::max<std::uint64_t>(delay, 1), frames);
    if (!made) return std::unexpected(made.error());
    line = std::move(*made);
  }
  return effect;
}

void EchoEffect::process(std::span<float> frames) {
  const std::size_t count = frame_count(frames);
  if (count == 0) return;
  float* left = lines_[0].ready(count);
  float* right = lines_[1].ready(count);
  // Settings and position in locals: stores into the lines cannot change them.
  const float feedback = feedback_;
  const float mix = mix_;
  // One length serves both lines, since both were made from the same delay.
  const std::size_t length = lines_[0].length();
  std::size_t position = position_;
  const auto tick = [&](float* line, float x) {
    const float d = line[position];
    line[position] = feedback * d + x;
    // Example: mix 0.25, input 1, delayed 0.8 gives 1 · 0.75 + 0.8 · 0.25 = 0.95.
    return std::fma(x, 1.0f - mix, d * mix);
  };
  for (std::size_t f = 0; f < count; ++f) {
    frames[2 * f] = tick(left, frames[2 * f]);
    frames[2 * f + 1] = tick(right, frames[2 * f + 1]);
    if (++position == length) position = 0;
  }
  position_ = position;
}

}  // namespace melodrome::render
