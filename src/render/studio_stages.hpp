#pragma once
/// What the studio profile adds around the mix: a DC blocker on each layer
/// and a true-peak limiter after the final soft clip. Both keep their state
/// from block to block and work frame by frame in order, so that any block
/// length gives the same values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "src/synth/hot_path.hpp"

namespace melodrome::render {

/// A first-order high-pass at about 7 Hz on interleaved stereo frames: takes
/// out the offset of uneven waves (a narrow pulse spends most of its cycle
/// below zero) without touching anything audible.
class DcBlocker {
 public:
  MELODROME_HOT_PATH_DECLARATION void process(std::span<float> frames);

 private:
  std::array<float, 2> last_in_{};
  std::array<float, 2> last_out_{};
  std::uint64_t count_ = 0;  ///< frames taken so far
};

/// A look-ahead limiter on interleaved stereo frames whose gain keeps the
/// peaks between samples (read at four times the rate) under kCeiling.
/// Its output runs kDelay frames behind its input.
class TruePeakLimiter {
 public:
  /// 10^(-1 / 20): 1 dB below full scale, leaving room for meters that
  /// rebuild the wave between samples more finely than the limiter does
  /// (the edges of a clipped saw ring higher under a longer filter).
  static constexpr float kCeiling = 0.89125094f;
  /// Frames the gain looks ahead (and smooths over).
  static constexpr std::size_t kWindow = 64;
  /// The interpolator's reach on either side of a sample.
  static constexpr std::size_t kReach = 8;
  static constexpr std::size_t kDelay = kWindow - 1 + kReach;

  TruePeakLimiter();

  /// Takes `in` (interleaved stereo) and writes as many frames to `out`: the
  /// limited frames from kDelay frames earlier (silence before the first).
  MELODROME_HOT_PATH_DECLARATION void process(std::span<const float> in, std::span<float> out);

 private:
  float step_gain();
  /// A gain as a whole number of 2^-40 units, rounded down.
  static std::int64_t units(float gain);

  static constexpr std::size_t kHistory = 256;  ///< a power of two above kDelay + kWindow
  std::vector<float> taps_;                     ///< 3 phases x 2 kReach taps
  std::vector<float> samples_;                  ///< kHistory stereo frames, a ring
  std::vector<float> needed_;                   ///< kHistory gains each frame needs, a ring
  std::vector<float> least_;                    ///< kHistory forward minima of needed_, a ring
  /// The frames whose needed gain may still be the least of a window, with
  /// those gains, rising from the front: a ring of kQueue places.
  static constexpr std::size_t kQueue = kWindow + 1;
  std::array<std::pair<std::uint64_t, float>, kQueue> queue_{};
  std::uint64_t queue_start_ = 0, queue_end_ = 0;
  std::int64_t window_sum_ = 0;  ///< least_ over the kWindow frames up to the last, in units
  /// Frames taken so far, counted from kHistory so that the frames the
  /// ring reaches back to are never before 0 (the ring starts as silence).
  std::uint64_t count_ = kHistory;
  std::uint64_t last_below_ = 0;  ///< one past the last frame whose minimum was below 1
  float released_ = 1.0f;
  float between_before_ = 0.0f;
  /// Below this no point between samples can pass the ceiling: the ceiling
  /// over the largest sum of a phase's tap magnitudes.
  float quiet_ = 0.0f;
  std::uint64_t last_loud_ =
      0;  ///< the last frame at or above quiet_  ///< the peak between the centre and the frame before it
};

}  // namespace melodrome::render
