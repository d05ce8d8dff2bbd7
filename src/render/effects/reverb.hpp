#pragma once
/// Reverb: the exact profile's four-line feedback delay network per channel
/// behind a shared stereo pre-delay, and the studio profile's stereo room
/// driven by the same settings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "src/synth/hot_path.hpp"
#include "src/song/effect.hpp"
#include "src/render/effects/effect_support.hpp"
#include "src/render/effects/effects.hpp"

namespace melodrome::render {

/// The four network line lengths in frames for a room size: truncate(s · n)
/// with s = 0.1 + 0.9 · room size and n = 1553, 1579, 1597, 1613, saturating
/// (a NaN room size gives 0), each at least one frame.
std::array<std::uint64_t, 4> reverb_line_lengths(float room_size);

/// Pre-delay in buffer values (two per frame): truncate(seconds · SR),
/// saturating, rounded down to an even number; 0.01 s is 440 values.
std::uint64_t reverb_predelay_values(float predelay_seconds, float sample_rate);

/// Reverb with feedback decay · 0.5 and the wet share `mix`; the channels are
/// independent apart from sharing the pre-delay. Its lines are kept from
/// block to block; processing throws `std::bad_alloc` when a line cannot grow.
class ReverbEffect {
 public:
  /// The lines hold what they must once enough frames have passed, and have
  /// room from the start for `frames`, the layer's length now, so that only
  /// a layer stretched later allocates while playing; fails only when that
  /// room cannot be allocated.
  static std::expected<ReverbEffect, EffectsOutOfMemory> make(const song::Reverb& reverb, float sample_rate,
                                                              std::size_t frames);
  void process(std::span<float> frames);
  /// How long a sound can stay inside before it comes out again.
  std::size_t memory_frames() const;

 private:
  ReverbEffect() = default;
  std::array<std::array<DelayLine, 4>, 2> networks_;       ///< each channel's four lines
  std::array<std::array<std::size_t, 4>, 2> positions_{};  ///< where each line is read next
  DelayLine predelay_;                                     ///< in values, two per frame
  std::size_t predelay_position_ = 0;
  float feedback_ = 0.0f;
  float mix_ = 0.0f;
};

/// The studio reverb's eight network line lengths in frames for a room size:
/// its base lengths scaled as the exact reverb scales its own (0.1 + 0.9 ·
/// room size, a NaN room taken as 0), each moved up to the next prime not
/// already taken, so that no two lines share a period.
std::array<std::size_t, 8> studio_reverb_line_lengths(float room_size);

/// The studio profile's reverb: each side's input is smeared by four
/// allpasses, then feeds half of an eight-line feedback delay network mixed
/// by a Hadamard matrix. A low-pass in each line's feedback makes high
/// frequencies die sooner than low ones, and the two sides listen to the
/// lines through different signs, so a centred source gets a wide tail.
/// Room size, decay, mix and pre-delay mean what they mean for the exact
/// reverb: the same pre-delay and mix, and a low-frequency decay time equal
/// to the exact reverb's (at most kLongestSeconds). Frame by frame in order,
/// so that blocks of any length give the same values.
class StudioReverbEffect {
 public:
  static constexpr std::size_t kLines = 8;
  static constexpr std::size_t kDiffusers = 4;
  /// The longest low-frequency decay to -60 dB: a decay of 1 fades too.
  static constexpr float kLongestSeconds = 20.0f;
  /// How many times faster than the lows the highest frequencies decay.
  static constexpr float kHighLoss = 3.0f;

  /// Fails only when the lines cannot be allocated; the pre-delay has room
  /// for `frames` frames from the start, as the exact reverb's.
  static std::expected<StudioReverbEffect, EffectsOutOfMemory> make(const song::Reverb& reverb, float sample_rate,
                                                                    std::size_t frames);
  MELODROME_HOT_PATH_DECLARATION void process(std::span<float> frames);
  /// How long a sound can stay inside before it comes out again.
  std::size_t memory_frames() const;

 private:
  StudioReverbEffect() = default;
  struct Allpass {
    std::size_t offset = 0;  ///< where its line starts in memory_
    std::size_t length = 0;
    std::size_t position = 0;
    float gain = 0.0f;
  };
  std::vector<float> memory_;  ///< every line and allpass, one after another
  std::array<std::size_t, kLines> line_offsets_{};
  std::array<std::size_t, kLines> line_lengths_{};
  std::array<std::size_t, kLines> positions_{};
  std::array<float, kLines> damped_{};  ///< each line's low-pass state
  std::array<float, kLines> feed_{};    ///< each line's gain at 0 Hz times (1 - pole)
  std::array<float, kLines> pole_{};    ///< each line's low-pass pole
  std::array<std::array<Allpass, kDiffusers>, 2> diffusers_{};
  DelayLine predelay_;  ///< in values, two per frame
  std::size_t predelay_position_ = 0;
  float mix_ = 0.0f;
};

}  // namespace melodrome::render
