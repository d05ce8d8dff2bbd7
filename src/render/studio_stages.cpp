#include "src/render/studio_stages.hpp"

#include <algorithm>
#include <cmath>

#include "src/song/float_math.hpp"
#include "src/synth/hot_path.hpp"

namespace melodrome::render {

namespace {

/// The pole of the DC blocker: (1 - 0.999) * 44100 / 2pi is about 7 Hz.
constexpr float kPole = 0.999f;
/// Below this a blocker's output is taken as silence, so that a silent layer
/// never runs on slow subnormal numbers.
constexpr float kSilence = 1e-20f;
/// How far the limiter's gain recovers each frame: about 50 ms to settle.
constexpr float kRelease = 0.00045f;
constexpr float kPi = 3.1415927f;

}  // namespace

MELODROME_HOT_PATH void DcBlocker::process(std::span<float> frames) {
  for (std::size_t side = 0; side < 2; ++side) {
    float last_in = last_in_[side];
    float last_out = last_out_[side];
    for (std::size_t k = side; k < frames.size(); k += 2) {
      const float x = frames[k];
      float y = x - last_in + kPole * last_out;
      if (std::fabs(y) < kSilence) y = 0.0f;
      frames[k] = y;
      last_in = x;
      last_out = y;
    }
    last_in_[side] = last_in;
    last_out_[side] = last_out;
  }
}

TruePeakLimiter::TruePeakLimiter()
    : taps_(3 * 2 * kReach), samples_(2 * kHistory, 0.0f), needed_(kHistory, 1.0f), least_(kHistory, 1.0f) {
  // A Blackman-windowed sinc for the points a quarter, a half and three
  // quarters of the way to the next sample, each phase scaled to sum to 1.
  const float reach = static_cast<float>(kReach);
  for (std::size_t phase = 1; phase <= 3; ++phase) {
    float* row = taps_.data() + (phase - 1) * 2 * kReach;
    float sum = 0.0f;
    for (std::size_t j = 0; j < 2 * kReach; ++j) {
      // Tap j weighs the sample at offset j - (kReach - 1) from the one before the point.
      const float u = static_cast<float>(j) - (reach - 1.0f) - static_cast<float>(phase) * 0.25f;
      const float x = kPi * u;
      const float sinc = song::math::sin(x) / x;
      const float window =
          0.42f + 0.5f * song::math::cos(kPi * u / reach) + 0.08f * song::math::cos(2.0f * kPi * u / reach);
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

  // The least gain needed over the kWindow frames from `first` on...
  const std::uint64_t first = centre - (kWindow - 1);
  float least = 1.0f;
  for (std::size_t k = 0; k < kWindow; ++k) least = std::min(least, needed_[(first + k) % kHistory]);
  least_[first % kHistory] = least;
  if (least < 1.0f) last_below_ = first + 1;
  // ...averaged over the kWindow frames ending at `first`: each of those
  // minima covers `first`, so the average never lets it through too loud,
  // and the gain moves smoothly.
  float gain = 1.0f;
  if (first < last_below_ + kWindow) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < kWindow; ++k) sum += least_[(first - k) % kHistory];
    gain = sum / static_cast<float>(kWindow);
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
