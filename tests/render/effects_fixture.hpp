#pragma once
/// Runs effects over small hand-made stereo buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/song/effect.hpp"
#include "src/render/effects/effects.hpp"

namespace melodrome::render::testing {

using Parameters = std::map<std::string, float, std::less<>>;

/// `buffer` after `effects`, which must not fail.
inline std::vector<float> processed(std::vector<float> buffer, const std::vector<song::Effect>& effects,
                                    std::uint32_t sample_rate = 44100, const Parameters& parameters = {}) {
  const auto done = apply_effects(buffer, effects, sample_rate, parameters);
  EXPECT_TRUE(done.has_value());
  return buffer;
}

/// An interleaved buffer from its two channels (of equal length).
inline std::vector<float> stereo(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> buffer;
  for (std::size_t f = 0; f < left.size(); ++f) {
    buffer.push_back(left[f]);
    buffer.push_back(right[f]);
  }
  return buffer;
}

/// One channel (0 left, 1 right) of an interleaved buffer.
inline std::vector<float> channel(const std::vector<float>& buffer, std::size_t which) {
  std::vector<float> out;
  for (std::size_t f = 0; f < buffer.size() / 2; ++f) out.push_back(buffer[2 * f + which]);
  return out;
}

/// An impulse of 1 on the first frame of one channel, `frames` long.
inline std::vector<float> impulse(std::size_t frames, std::size_t which) {
  std::vector<float> buffer(2 * frames, 0.0f);
  buffer[which] = 1.0f;
  return buffer;
}

}  // namespace melodrome::render::testing
