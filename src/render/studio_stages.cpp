#include "src/synth/waveforms.hpp"
#include "src/render/studio_stages.hpp"

#include <algorithm>
#include <cmath>

#include "src/song/float_math.hpp"
#include "src/render/effects/effect_support.hpp"
#include "src/synth/hot_path.hpp"

namespace melodrome::render {

namespace {

/// The pole of the DC blocker: (1 - 0.999) * 44100 / 2pi is about 7 Hz.
constexpr float kPole = 0.999f;
/// How far the limiter's gain recovers each frame: about 50 ms to settle.
constexpr float kRelease = 0.00045f;

}  // namespace

MELODROME_HOT_PATH void DcBlocker::process(std::span<float> frames) {
  // Both sides in one pass: two independent chains the processor overlaps.
  float in_left = last_in_[0], in_right = last_in_[1];
  float out_left = last_out_[0], out_right = last_out_[1];
  std::uint64_t count = count_;
  for (std::size_t k = 0; k + 1 < frames.size(); k += 2) {
    const float left = frames[k], right = frames[k + 1];
    out_left = left - in_left + kPole * out_left;
    out_right = right - in_right + kPole * out_right;
    // Every 64th frame of the layer a state that has died away to nearly
    // nothing is taken as silence, so that a silent layer never runs on slow
    // subnormal numbers; between those frames the chain from frame to frame
    // is only a product and a sum.
    if (++count % 64 == 0) {
      if (std::fabs(out_left) < kSilence) out_left = 0.0f;
      if (std::fabs(out_right) < kSilence) out_right = 0.0f;
    }
    frames[k] = out_left;
    frames[k + 1] = out_right;
    in_left = left;
    in_right = right;
  }
  count_ = count;
  last_in_ = {in_left, in_right};
  last_out_ = {out_left, out_right};
}

TruePeakLimiter::TruePeakLimiter()
    : taps_(3 * 2 * kReach), samples_(2 * kHistory, 0.0f), needed_(kHistory, 1.0f), least_(kHistory, 1.0f) {
  window_sum_ = static_cast<std::int64_t>(kWindow) * units(1.0f);
  // A Blackman-windowed sinc for the points a quarter, a half and three
  // quarters of the way to the next sample, each phase scaled to sum to 1.
  const float reach = static_cast<float>(kReach);
  for (std::size_t phase = 1; phase <= 3; ++phase) {
    float* row = taps_.data() + (phase - 1) * 2 * kReach;
    float sum = 0.0f;
    for (std::size_t j = 0; j < 2 * kReach; ++j) {
      // Tap j weighs the sample at offset j - (kReach - 1) from the one before the point.
      const float u = static_cast<float>(j) - (reach - 1.0f) - static_cast<float>(phase) * 0.25f;
      const float x = synth::kPi * u;
      const float sinc = song::math::sin(x) / x;
      const float window =
          0.42f + 0.5f * song::math::cos(synth::kPi * u / reach) + 0.08f * song::math::cos(2.0f * synth::kPi * u / reach);
      row[j] = sinc * window;
      sum += row[j];
    }
    float magnitude = 0.0f;
    for (std::size_t j = 0; j < 2 * kReach; ++j) {
      row[j] = row[j] / sum;
      magnitude += std::fabs(row[j]);
    }
    quiet_ = std::max(quiet_, magnitude);
  }
  quiet_ = kCeiling / quiet_;
}

std::int64_t TruePeakLimiter::units(float gain) {
  return static_cast<std::int64_t>(static_cast<double>(gain) * 0x1p40);
}

float TruePeakLimiter::step_gain() {
  // The newest frame is count_ - 1; the sample kReach before it now has every
  // neighbour its in-between points need, on both of its sides.
  const std::uint64_t newest = count_ - 1;
  const std::uint64_t centre = newest - kReach;
  const auto at = [&](std::uint64_t frame, std::size_t side) { return samples_[2 * (frame % kHistory) + side]; };
  // The points between centre and centre + 1; those before centre were
  // worked out a frame ago.
  float between = 0.0f;
  float peak = 0.0f;
  // With every sample the points depend on quiet, none of them can pass.
  const bool quiet = last_loud_ + 2 * kReach <= newest;
  for (std::size_t side = 0; side < 2; ++side) {
    peak = std::max(peak, std::fabs(at(centre, side)));
    for (std::size_t phase = 0; phase < 3 && !quiet; ++phase) {
      const float* row = taps_.data() + phase * 2 * kReach;
      float value = 0.0f;
      for (std::size_t j = 0; j < 2 * kReach; ++j) value += row[j] * at(centre - (kReach - 1) + j, side);
      between = std::max(between, std::fabs(value));
    }
  }
  peak = std::max({peak, between, between_before_});
  between_before_ = between;
  needed_[centre % kHistory] = peak > kCeiling ? kCeiling / peak : 1.0f;

  // The least gain needed over the kWindow frames from `first` on, the
  // front of a queue of rising gains (each frame enters once and leaves once)...
  const std::uint64_t first = centre - (kWindow - 1);
  const float need = needed_[centre % kHistory];
  while (queue_end_ > queue_start_ && !(queue_[(queue_end_ - 1) % kQueue].second < need)) --queue_end_;
  queue_[queue_end_++ % kQueue] = {centre, need};
  while (queue_[queue_start_ % kQueue].first < first) ++queue_start_;
  const float least = queue_[queue_start_ % kQueue].second;
  least_[first % kHistory] = least;
  if (least < 1.0f) last_below_ = first + 1;
  // ...averaged over the kWindow frames ending at `first`: each of those
  // minima covers `first`, so the average never lets it through too loud,
  // and the gain moves smoothly. The sum is kept in whole units of 2^-40,
  // each gain rounded down, so that it never drifts and never rises.
  window_sum_ += units(least) - units(least_[(first - kWindow) % kHistory]);
  float gain = 1.0f;
  if (first < last_below_ + kWindow) {
    gain = std::min(1.0f, static_cast<float>(static_cast<double>(window_sum_) * 0x1p-46));
  }
  released_ = std::min(gain, released_ + (1.0f - released_) * kRelease);
  return released_;
}

MELODROME_HOT_PATH void TruePeakLimiter::process(std::span<const float> in, std::span<float> out) {
  for (std::size_t k = 0; k + 1 < in.size(); k += 2) {
    const std::uint64_t frame = count_++;
    samples_[2 * (frame % kHistory)] = in[k];
    samples_[2 * (frame % kHistory) + 1] = in[k + 1];
    if (!(std::fabs(in[k]) < quiet_) || !(std::fabs(in[k + 1]) < quiet_)) last_loud_ = frame;
    const float gain = step_gain();
    const std::uint64_t first = frame - kDelay;
    out[k] = gain * samples_[2 * (first % kHistory)];
    out[k + 1] = gain * samples_[2 * (first % kHistory) + 1];
  }
}

}  // namespace melodrome::render
