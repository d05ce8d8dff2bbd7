#include "src/render/effects/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "src/song/saturating.hpp"
#include "src/render/effects/effect_support.hpp"

namespace melodrome::render {
namespace {

constexpr std::array<float, 4> kLineScale = {1553.0f, 1579.0f, 1597.0f, 1613.0f};

}  // namespace

std::array<std::uint64_t, 4> reverb_line_lengths(float room_size) {
  const float s = std::fma(0.9f, room_size, 0.1f);
  std::array<std::uint64_t, 4> lengths{};
  for (std::size_t k = 0; k < 4; ++k) lengths[k] = std::max<std::uint64_t>(song::saturating_u64(s * kLineScale[k]), 1);
  return lengths;
}

std::uint64_t reverb_predelay_values(float predelay_seconds, float sample_rate) {
  return song::saturating_u64(predelay_seconds * sample_rate) & ~std::uint64_t{1};
}

std::expected<ReverbEffect, EffectsOutOfMemory> ReverbEffect::make(const song::Reverb& reverb, float sample_rate,
                                                                   std::size_t frames) {
  ReverbEffect effect;
  const auto wanted = reverb_line_lengths(reverb.room_size);
  for (std::array<DelayLine, 4>& network : effect.networks_) {
    for (std::size_t k = 0; k < 4; ++k) {
      auto line = DelayLine::make(wanted[k], frames);
      if (!line) return std::unexpected(line.error());
      network[k] = std::move(*line);
    }
  }
  const std::uint64_t predelay = reverb_predelay_values(reverb.predelay_seconds, sample_rate);
  auto line = DelayLine::make(predelay, 2 * std::uint64_t{frames});
  if (!line) return std::unexpected(line.error());
  effect.predelay_ = std::move(*line);
  effect.feedback_ = reverb.decay * 0.5f;
  effect.mix_ = reverb.mix;
  return effect;
}

void ReverbEffect::process(std::span<float> frames) {
  const std::size_t count = frame_count(frames);
  if (count == 0) return;
  const std::size_t predelay_length = predelay_.length();
  float* predelay = predelay_length > 0 ? predelay_.ready(2 * count) : nullptr;
  const float m = mix_;
  const float dry = 1.0f - m;
  // Everything the loop changes or reads lives in locals while it runs:
  // stores into the lines cannot change them, so they stay in registers.
  const float feedback = feedback_;
  std::array<std::size_t, 4> lengths{};
  for (std::size_t k = 0; k < 4; ++k) lengths[k] = networks_[0][k].length();
  struct Lines {
    std::array<float*, 4> line;
    std::array<std::size_t, 4> position;
  };
  std::array<Lines, 2> nets{};
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t k = 0; k < 4; ++k) {
      nets[c].line[k] = networks_[c][k].ready(count);
      nets[c].position[k] = positions_[c][k];
    }
  }
  std::size_t predelay_position = predelay_position_;
  // Each frame mixes the four line outputs through a Hadamard-like matrix
  // and feeds them back with the input added; the sum of the four is heard.
  const auto tick = [&](Lines& n, float d) {
    const float a1 = n.line[0][n.position[0]];
    const float a2 = n.line[1][n.position[1]];
    const float a3 = n.line[2][n.position[2]];
    const float a4 = n.line[3][n.position[3]];
    const float sum = a1 + a2 + a3 + a4;
    n.line[0][n.position[0]] = feedback * sum + d;
    n.line[1][n.position[1]] = feedback * (a1 - a2 + a3 - a4) + d;
    n.line[2][n.position[2]] = feedback * (a1 + a2 - a3 - a4) + d;
    n.line[3][n.position[3]] = feedback * (a1 - a2 - a3 + a4) + d;
    for (std::size_t k = 0; k < 4; ++k) {
      if (++n.position[k] == lengths[k]) n.position[k] = 0;
    }
    return sum;
  };
  for (std::size_t f = 0; f < count; ++f) {
    const float x_left = frames[2 * f];
    const float x_right = frames[2 * f + 1];
    float d_left = x_left;
    float d_right = x_right;
    if (predelay_length > 0) {
      // A frame goes in and the frame stored half the line earlier comes out.
      std::swap(predelay[predelay_position], d_left);
      std::swap(predelay[predelay_position + 1], d_right);
      predelay_position += 2;
      if (predelay_position == predelay_length) predelay_position = 0;
    }
    const float sum_left = tick(nets[0], d_left);
    const float sum_right = tick(nets[1], d_right);
    frames[2 * f] = std::fma(x_left, dry, 0.25f * sum_left * m);
    frames[2 * f + 1] = std::fma(x_right, dry, 0.25f * sum_right * m);
  }
  for (std::size_t c = 0; c < 2; ++c) positions_[c] = nets[c].position;
  predelay_position_ = predelay_position;
}

}  // namespace melodrome::render
