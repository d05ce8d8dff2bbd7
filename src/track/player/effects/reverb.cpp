/*
 * A feedback-delay-network reverb. Two networks, for left and right, each hold four delay lines,
 * and a stereo predelay comes first. All of these live in one allocation. make sizes the lines
 * from the room size and the predelay, limits them to the buffer and lays them out. process sends
 * each frame through the predelay and then the network, and mixes a quarter of the network's sum
 * with the dry input. Positions are kept in the object between process calls.
 */
#include "src/track/player/effects/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "src/song/saturating.hpp"
#include "src/track/player/effects/effect_support.hpp"

namespace melodrome::player {
namespace {

constexpr std::array<float, 4> kLineScale = {1553.0f, 1579.0f, 1597.0f, 1613.0f};

}  // namespace

std::array<std::uint64_t, 4> reverb_line_lengths(float room_size) {
  // Room size maps to a scale of 0.9·room + 0.1. Room 0.5 gives 0.55, so the first line holds 0.55
  // · 1553 ≈ 854 values.
  const float s = std::fma(0.9f, room_size, 0.1f);
  std::array<std::uint64_t, 4> lengths{};
  for (std::size_t k = 0; k < 4; ++k) lengths[k] = std::max<std::uint64_t>(song::saturating_u64(s * kLineScale[k]), 1);
  return lengths;
}

std::uint64_t reverb_predelay_values(float predelay_seconds, float sample_rate) {
  // The predelay stores interleaved stereo pairs, so clearing the lowest bit makes the count even:
  // 0.01 s at 44100 Hz is 441, which becomes 440 (220 frames).
  return song::saturating_u64(predelay_seconds * sample_rate) & ~std::uint64_t{1};
}

float ReverbEffect::Network::tick(float* storage, const std::array<std::size_t, 4>& lengths, float feedback, float d) {
  std::array<float*, 4> at{};
  for (std::size_t k = 0; k < 4; ++k) at[k] = storage + starts[k] + positions[k];
  const float a1 = *at[0];
  const float a2 = *at[1];
  const float a3 = *at[2];
  const float a4 = *at[3];
  // The writes below apply a ±1 Hadamard sign matrix. Each line gets feedback times a signed sum
  // of all four outputs plus the input. The plain sum is the network's output.
  const float sum = a1 + a2 + a3 + a4;
  *at[0] = feedback * sum + d;
  *at[1] = feedback * (a1 - a2 + a3 - a4) + d;
  *at[2] = feedback * (a1 + a2 - a3 - a4) + d;
  *at[3] = feedback * (a1 - a2 - a3 + a4) + d;
  // Each line wraps at its own length.
  for (std::size_t k = 0; k < 4; ++k) {
    if (++positions[k] == lengths[k]) positions[k] = 0;
  }
  return sum;
}

std::expected<ReverbEffect, EffectsOutOfMemory> ReverbEffect::make(const song::Reverb& reverb, float sample_rate,
                                                                   std::size_t frames) {
  ReverbEffect effect;
  // With an empty buffer no storage is allocated, and process then returns at once.
  if (frames == 0) return effect;
  const auto wanted = reverb_line_lengths(reverb.room_size);
  std::size_t network_values = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    effect.lengths_[k] = limited(wanted[k], frames);
    network_values += effect.lengths_[k];
  }
  // At most two values per frame of the buffer. Because 2·frames is even, the limited length stays
  // even.
  effect.predelay_length_ = limited(reverb_predelay_values(reverb.predelay_seconds, sample_rate), 2 * frames);
  auto storage = allocate_delay_line(2 * network_values + effect.predelay_length_);
  if (!storage) return std::unexpected(storage.error());
  effect.storage_ = std::move(*storage);
  // Layout: the four lines of network 0, the four of network 1, then the predelay at
  // predelay_start_.
  std::size_t next = 0;
  for (Network& network : effect.networks_) {
    for (std::size_t k = 0; k < 4; ++k) {
      network.starts[k] = next;
      next += effect.lengths_[k];
    }
  }
  effect.predelay_start_ = next;
  // The sign matrix halved is orthogonal, so with feedback decay/2 each pass through the network
  // scales the circulating signal's energy by decay².
  effect.feedback_ = reverb.decay * 0.5f;
  effect.mix_ = reverb.mix;
  return effect;
}

void ReverbEffect::process(std::span<float> frames) {
  if (storage_.empty()) return;
  float* storage = storage_.data();
  float* predelay = storage + predelay_start_;
  const float m = mix_;
  const float dry = 1.0f - m;
  const std::size_t count = frame_count(frames);
  for (std::size_t f = 0; f < count; ++f) {
    const float x_left = frames[2 * f];
    const float x_right = frames[2 * f + 1];
    float d_left = x_left;
    float d_right = x_right;
    if (predelay_length_ > 0) {
      // A frame goes in and the frame stored half the line earlier comes out.
      std::swap(predelay[predelay_position_], d_left);
      std::swap(predelay[predelay_position_ + 1], d_right);
      // Steps one stereo pair. It wraps exactly at the end because the length is even.
      predelay_position_ += 2;
      if (predelay_position_ == predelay_length_) predelay_position_ = 0;
    }
    const float sum_left = networks_[0].tick(storage, lengths_, feedback_, d_left);
    const float sum_right = networks_[1].tick(storage, lengths_, feedback_, d_right);
    // Dry input times 1 − mix, plus a quarter of the network sum times mix.
    frames[2 * f] = std::fma(x_left, dry, 0.25f * sum_left * m);
    frames[2 * f + 1] = std::fma(x_right, dry, 0.25f * sum_right * m);
  }
}

}  // namespace melodrome::player
