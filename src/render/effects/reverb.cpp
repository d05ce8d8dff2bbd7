#include "src/render/effects/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "src/song/float_math.hpp"
#include "src/song/saturating.hpp"
#include "src/render/effects/effect_support.hpp"
#include "src/synth/hot_path.hpp"

namespace melodrome::render {
namespace {

constexpr std::array<float, 4> kLineScale = {1553.0f, 1579.0f, 1597.0f, 1613.0f};
/// The exact reverb's mean line length in a room of scale 1: the studio
/// reverb's decay time is the exact one's, worked out over this length.
constexpr float kExactMeanLine = 1585.5f;

/// The studio network's lines in a room of scale 1 (23 to 48 ms), spread so
/// that their echoes never pile up on a common period.
constexpr std::array<float, StudioReverbEffect::kLines> kStudioLines = {1031.0f, 1187.0f, 1327.0f, 1453.0f,
                                                                        1613.0f, 1777.0f, 1949.0f, 2137.0f};
/// Each side's input allpasses in a room of scale 1, and their gains.
constexpr std::array<std::array<float, StudioReverbEffect::kDiffusers>, 2> kDiffuserLines = {
    {{213.0f, 160.0f, 569.0f, 416.0f}, {229.0f, 173.0f, 541.0f, 397.0f}}};
constexpr std::array<float, StudioReverbEffect::kDiffusers> kDiffuserGains = {0.75f, 0.75f, 0.625f, 0.625f};
/// How many times faster than the room the allpasses fade, at the least.
constexpr float kDiffuserLoss = 6.0f;
/// 1 / sqrt(8): keeps the Hadamard mix from adding energy.
constexpr float kHadamardScale = 0.35355339f;
/// The wet level, so that a tail is about as loud as the exact reverb's.
constexpr float kStudioOut = 0.25f;
/// The strongest low-pass a line's feedback gets (about 2.5 kHz a pass).
constexpr float kMostDamping = 0.7f;
/// ln(1000): a decay to -60 dB.
constexpr float kLn1000 = 6.9077554f;

bool is_prime(std::size_t n) {
  if (n < 2) return false;
  for (std::size_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

/// 0.1 + 0.9 · room size, the room clamped to 0..1 (NaN as 0).
float studio_room_scale(float room_size) {
  const float room = room_size > 0.0f ? std::fmin(room_size, 1.0f) : 0.0f;
  return std::fma(0.9f, room, 0.1f);
}

/// Puts a stereo frame into the pre-delay (`length` values, a ring from
/// `position`) and takes out the frame stored half the line earlier.
inline void exchange_predelay(float* line, std::size_t length, std::size_t& position, float& left, float& right) {
  std::swap(line[position], left);
  std::swap(line[position + 1], right);
  position += 2;
  if (position == length) position = 0;
}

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

std::size_t ReverbEffect::memory_frames() const {
  std::size_t longest = 0;
  for (const DelayLine& line : networks_[0]) longest = std::max(longest, line.length());
  return predelay_.length() / 2 + longest;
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
    if (predelay_length > 0) exchange_predelay(predelay, predelay_length, predelay_position, d_left, d_right);
    const float sum_left = tick(nets[0], d_left);
    const float sum_right = tick(nets[1], d_right);
    frames[2 * f] = std::fma(x_left, dry, 0.25f * sum_left * m);
    frames[2 * f + 1] = std::fma(x_right, dry, 0.25f * sum_right * m);
  }
  for (std::size_t c = 0; c < 2; ++c) positions_[c] = nets[c].position;
  predelay_position_ = predelay_position;
}

std::array<std::size_t, StudioReverbEffect::kLines> studio_reverb_line_lengths(float room_size) {
  const float s = studio_room_scale(room_size);
  std::array<std::size_t, StudioReverbEffect::kLines> lengths{};
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    std::size_t n = std::max<std::size_t>(static_cast<std::size_t>(s * kStudioLines[k]), 2);
    while (!is_prime(n) || std::find(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(k), n) !=
                               lengths.begin() + static_cast<std::ptrdiff_t>(k)) {
      ++n;
    }
    lengths[k] = n;
  }
  return lengths;
}

std::expected<StudioReverbEffect, EffectsOutOfMemory> StudioReverbEffect::make(const song::Reverb& reverb,
                                                                               float sample_rate, std::size_t frames) {
  StudioReverbEffect effect;
  const float s = studio_room_scale(reverb.room_size);
  std::size_t total = 0;
  effect.line_lengths_ = studio_reverb_line_lengths(reverb.room_size);
  for (std::size_t k = 0; k < kLines; ++k) {
    effect.line_offsets_[k] = total;
    total += effect.line_lengths_[k];
  }
  for (std::size_t side = 0; side < 2; ++side) {
    for (std::size_t j = 0; j < kDiffusers; ++j) {
      Allpass& allpass = effect.diffusers_[side][j];
      allpass.offset = total;
      allpass.length = std::max<std::size_t>(static_cast<std::size_t>(s * kDiffuserLines[side][j]), 1);
      total += allpass.length;
    }
  }
  try {
    effect.memory_.assign(total, 0.0f);
  } catch (const std::bad_alloc&) {
    return std::unexpected(EffectsOutOfMemory{});
  }

  // The exact reverb loses ln(decay) over a pass of its mean line; per frame,
  // that is the low end's loss here too, and the high end loses kHighLoss
  // times as much. Each line's feedback gain and low-pass follow from its length.
  const float decay = reverb.decay > 0.0f ? std::fmin(reverb.decay, 1.0f) : 0.0f;
  if (decay > 0.0f) {
    const float least_loss = kLn1000 / (sample_rate * kLongestSeconds);
    const float loss = std::fmax(-song::math::log1p(decay - 1.0f) / (s * kExactMeanLine), least_loss);
    for (std::size_t k = 0; k < kLines; ++k) {
      const float length = static_cast<float>(effect.line_lengths_[k]);
      const float low = song::math::exp(-loss * length);
      const float ratio = song::math::exp(-loss * (kHighLoss - 1.0f) * length);
      const float pole = std::fmin((1.0f - ratio) / (1.0f + ratio), kMostDamping);
      effect.pole_[k] = pole;
      effect.feed_[k] = low * (1.0f - pole);
    }
    // The allpasses ring too: in a short room they fade at least three
    // times as fast as the room, so that they never outlast it.
    for (auto& side : effect.diffusers_) {
      for (std::size_t j = 0; j < kDiffusers; ++j) {
        const float length = static_cast<float>(side[j].length);
        side[j].gain = std::fmin(kDiffuserGains[j], song::math::exp(-kDiffuserLoss * loss * length));
      }
    }
  }

  const std::uint64_t predelay = reverb_predelay_values(reverb.predelay_seconds, sample_rate);
  auto line = DelayLine::make(predelay, 2 * std::uint64_t{frames});
  if (!line) return std::unexpected(line.error());
  effect.predelay_ = std::move(*line);
  effect.mix_ = reverb.mix;
  return effect;
}

std::size_t StudioReverbEffect::memory_frames() const {
  std::size_t diffusion = 0;
  for (const auto& side : diffusers_) {
    std::size_t length = 0;
    for (const Allpass& allpass : side) length += allpass.length;
    diffusion = std::max(diffusion, length);
  }
  return predelay_.length() / 2 + diffusion + *std::max_element(line_lengths_.begin(), line_lengths_.end());
}

MELODROME_HOT_PATH void StudioReverbEffect::process(std::span<float> frames) {
  const std::size_t count = frame_count(frames);
  if (count == 0) return;
  const std::size_t predelay_length = predelay_.length();
  float* predelay = predelay_length > 0 ? predelay_.ready(2 * count) : nullptr;
  std::size_t predelay_position = predelay_position_;
  const float m = mix_;
  const float dry = 1.0f - m;
  float* memory = memory_.data();
  // The state lives in locals while the loop runs, so that stores into the
  // lines cannot change it and it stays in registers.
  std::array<float*, kLines> lines{};
  for (std::size_t k = 0; k < kLines; ++k) lines[k] = memory + line_offsets_[k];
  std::array<std::size_t, kLines> positions = positions_;
  std::array<float, kLines> damped = damped_;
  const std::array<float, kLines> feed = feed_;
  const std::array<float, kLines> pole = pole_;
  const std::array<std::size_t, kLines> lengths = line_lengths_;
  std::array<std::array<Allpass, kDiffusers>, 2> diffusers = diffusers_;

  const auto diffuse = [memory](std::array<Allpass, kDiffusers>& chain, float x) {
    for (Allpass& allpass : chain) {
      float* line = memory + allpass.offset;
      const float delayed = line[allpass.position];
      float w = x + allpass.gain * delayed;
      if (std::fabs(w) < kSilence) w = 0.0f;
      x = delayed - allpass.gain * w;
      line[allpass.position] = w;
      if (++allpass.position == allpass.length) allpass.position = 0;
    }
    return x;
  };

  for (std::size_t f = 0; f < count; ++f) {
    const float x_left = frames[2 * f];
    const float x_right = frames[2 * f + 1];
    float d_left = x_left;
    float d_right = x_right;
    if (predelay_length > 0) exchange_predelay(predelay, predelay_length, predelay_position, d_left, d_right);
    const float in_left = diffuse(diffusers[0], d_left);
    const float in_right = diffuse(diffusers[1], d_right);

    std::array<float, kLines> out{};
    for (std::size_t k = 0; k < kLines; ++k) {
      out[k] = lines[k][positions[k]];
      float y = feed[k] * out[k] + pole[k] * damped[k];
      if (std::fabs(y) < kSilence) y = 0.0f;
      damped[k] = y;
    }
    // The Hadamard mix of the damped outputs, in three butterfly stages.
    std::array<float, kLines> h = damped;
    for (std::size_t span = 1; span < kLines; span *= 2) {
      for (std::size_t k = 0; k < kLines; k += 2 * span) {
        for (std::size_t j = k; j < k + span; ++j) {
          const float a = h[j];
          const float b = h[j + span];
          h[j] = a + b;
          h[j + span] = a - b;
        }
      }
    }
    for (std::size_t k = 0; k < kLines; ++k) {
      lines[k][positions[k]] = h[k] * kHadamardScale + (k < kLines / 2 ? in_left : in_right);
      if (++positions[k] == lengths[k]) positions[k] = 0;
    }
    // Each side hears every line, through signs orthogonal to the other's.
    const float wet_left =
        ((out[0] - out[1]) + (out[2] - out[3]) + ((out[4] - out[5]) + (out[6] - out[7]))) * kStudioOut;
    const float wet_right =
        ((out[0] + out[1]) - (out[2] + out[3]) + ((out[4] + out[5]) - (out[6] + out[7]))) * kStudioOut;
    frames[2 * f] = std::fma(x_left, dry, wet_left * m);
    frames[2 * f + 1] = std::fma(x_right, dry, wet_right * m);
  }
  positions_ = positions;
  damped_ = damped;
  diffusers_ = diffusers;
  predelay_position_ = predelay_position;
}

}  // namespace melodrome::render
