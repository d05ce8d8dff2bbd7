#include "src/track/player/effects/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "src/song/saturating.hpp"
#include "src/track/player/effects/effect_support.hpp"

namespace melodrome::player {
namespace {

constexpr std::array<float, 4> kLineScale = {1553.0f, 1579.0f, 1597.0f, 1613.0f};

/// One channel's network: each frame mixes the four line outputs through a
/// Hadamard-like matrix and feeds them back with the input added.
struct FeedbackNetwork {
  std::array<float*, 4> lines;
  std::array<std::size_t, 4> lengths;
  float feedback;
  std::array<std::size_t, 4> positions{};

  /// Takes the network input, returns the sum of the four lines read.
  float tick(float d) {
    const float a1 = lines[0][positions[0]];
    const float a2 = lines[1][positions[1]];
    const float a3 = lines[2][positions[2]];
    const float a4 = lines[3][positions[3]];
    const float sum = a1 + a2 + a3 + a4;
    lines[0][positions[0]] = feedback * sum + d;
    lines[1][positions[1]] = feedback * (a1 - a2 + a3 - a4) + d;
    lines[2][positions[2]] = feedback * (a1 + a2 - a3 - a4) + d;
    lines[3][positions[3]] = feedback * (a1 - a2 - a3 + a4) + d;
    for (std::size_t k = 0; k < 4; ++k) {
      if (++positions[k] == lengths[k]) positions[k] = 0;
    }
    return sum;
  }
};

/// Interleaved left/right pairs: a frame goes in and the frame stored
/// `length / 2` frames earlier comes out.
struct PreDelay {
  float* values;
  std::size_t length;
  std::size_t position = 0;

  void tick(float& left, float& right) {
    std::swap(values[position], left);
    std::swap(values[position + 1], right);
    position += 2;
    if (position == length) position = 0;
  }
};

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

std::expected<void, EffectsOutOfMemory> apply_reverb(std::span<float> buffer, const song::Reverb& reverb,
                                                     float sample_rate) {
  const std::size_t frames = frame_count(buffer);
  if (frames == 0) return {};
  const auto wanted = reverb_line_lengths(reverb.room_size);
  std::array<std::size_t, 4> lengths{};
  std::size_t network_values = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    lengths[k] = limited(wanted[k], frames);
    network_values += lengths[k];
  }
  const std::size_t predelay = limited(reverb_predelay_values(reverb.predelay_seconds, sample_rate), 2 * frames);

  auto storage = allocate_delay_line(2 * network_values + predelay);
  if (!storage) return std::unexpected(storage.error());
  float* next = storage->data();
  const float g = reverb.decay * 0.5f;
  std::array<FeedbackNetwork, 2> channels{};
  for (auto& channel : channels) {
    channel.lengths = lengths;
    channel.feedback = g;
    for (std::size_t k = 0; k < 4; ++k) {
      channel.lines[k] = next;
      next += lengths[k];
    }
  }
  PreDelay pre{next, predelay};

  const float m = reverb.mix;
  const float dry = 1.0f - m;
  for (std::size_t f = 0; f < frames; ++f) {
    const float x_left = buffer[2 * f];
    const float x_right = buffer[2 * f + 1];
    float d_left = x_left;
    float d_right = x_right;
    if (predelay > 0) pre.tick(d_left, d_right);
    const float sum_left = channels[0].tick(d_left);
    const float sum_right = channels[1].tick(d_right);
    buffer[2 * f] = std::fma(x_left, dry, 0.25f * sum_left * m);
    buffer[2 * f + 1] = std::fma(x_right, dry, 0.25f * sum_right * m);
  }
  return {};
}

}  // namespace melodrome::player
