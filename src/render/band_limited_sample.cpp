#include "src/synth/waveforms.hpp"
#include "src/render/band_limited_sample.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "src/song/float_math.hpp"
#include "src/song/saturating.hpp"
#include "src/synth/hot_path.hpp"

namespace melodrome::render {

namespace {

/// Zero crossings of the sinc on each side of its centre: 20 to 24 taps at
/// or below the recorded speed, as many more as the speed is higher (the
/// whole note is read once per sample and speed, so this is paid once).
constexpr std::size_t kZeroCrossings = 10;
/// Points per zero crossing of the one-sided prototype the tables are read from.
constexpr std::size_t kResolution = 512;
constexpr std::size_t kPrototypePoints = kZeroCrossings * kResolution;
/// The Kaiser window's shape: about 70 dB down in the stopband.
constexpr float kBeta = 7.0f;
/// The cutoff as a share of the Nyquist frequency it guards, low enough that
/// the transition band ends at that frequency (the passband reaches about
/// 14 kHz at the recorded speed).
constexpr float kPass = 0.8f;
/// Speeds above this are filtered as this one: the taps grow with the speed.
constexpr float kHighestFilteredSpeed = 8.0f;
/// Weights summed at once, each into its own total, in a fixed order.
constexpr std::size_t kLanes = 8;


/// The modified Bessel function of order 0, by its series in a fixed number
/// of terms (ample for arguments up to kBeta).
float bessel_i0(float x) {
  const float half = x / 2.0f;
  float term = 1.0f;
  float sum = 1.0f;
  for (int k = 1; k < 40; ++k) {
    const float factor = half / static_cast<float>(k);
    term = term * factor * factor;
    sum = sum + term;
  }
  return sum;
}

/// The Kaiser-windowed sinc at x / kResolution zero crossings from its
/// centre, for x in 0 .. kPrototypePoints (the last point is 0).
std::vector<float> build_prototype() {
  std::vector<float> points(kPrototypePoints + 1, 0.0f);
  const float scale = bessel_i0(kBeta);
  for (std::size_t m = 0; m < kPrototypePoints; ++m) {
    const float x = static_cast<float>(m) / static_cast<float>(kResolution);
    const float sinc = m == 0 ? 1.0f : song::math::sin(synth::kPi * x) / (synth::kPi * x);
    const float edge = static_cast<float>(m) / static_cast<float>(kPrototypePoints);
    const float window = bessel_i0(kBeta * std::sqrt(1.0f - edge * edge)) / scale;
    points[m] = sinc * window;
  }
  return points;
}

const std::vector<float>& prototype() {
  static const std::vector<float> points = build_prototype();
  return points;
}

/// Room for the taps of the highest filtered speed: 2 * (kZeroCrossings /
/// (kPass / kHighestFilteredSpeed) + 1), rounded up to whole lanes.
constexpr std::size_t kMostTaps = 208;

/// The sum of x[k] * w[k] over `taps` (a multiple of kLanes), each lane
/// summed on its own and the lanes then in pairs.
inline float dot(const float* x, const float* w, std::size_t taps) {
  float lanes[kLanes] = {};
  for (std::size_t k = 0; k < taps; k += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) lanes[l] = lanes[l] + x[k + l] * w[k + l];
  }
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

/// One frame read through the filter at `position` in the sample: the
/// weights of the phase nearest to it over the frames around it.
inline float filtered(std::span<const float> sample, const SampleFilter& filter, float position) {
  const std::size_t taps = filter.taps();
  const std::uint64_t j = song::saturating_u64(position);
  const float phase = (position - static_cast<float>(j)) * static_cast<float>(SampleFilter::kPhases);
  const std::size_t p = std::min(static_cast<std::size_t>(phase + 0.5f), SampleFilter::kPhases);
  const float* weights = filter.row(p);
  const auto size = static_cast<std::int64_t>(sample.size());
  const std::int64_t start = static_cast<std::int64_t>(std::min<std::uint64_t>(j, std::uint64_t{1} << 62)) -
                             static_cast<std::int64_t>(taps / 2 - 1);
  if (start >= 0 && start + static_cast<std::int64_t>(taps) <= size) return dot(sample.data() + start, weights, taps);
  if (start >= size) return 0.0f;
  float frames[kMostTaps];
  for (std::size_t k = 0; k < taps; ++k) {
    const std::int64_t at = start + static_cast<std::int64_t>(k);
    frames[k] = at >= 0 && at < size ? sample[static_cast<std::size_t>(at)] : 0.0f;
  }
  return dot(frames, weights, taps);
}

/// Frames `first` .. `first + out.size()` of a note played at `speed`.
MELODROME_HOT_PATH void filtered_run(std::span<const float> sample, const SampleFilter& filter, float speed,
                                     std::uint64_t first, std::span<float> out) {
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = filtered(sample, filter, speed * static_cast<float>(first + k));
}

}  // namespace

SampleFilter::SampleFilter(float speed) {
  const float cutoff = kPass / std::clamp(speed, 1.0f, kHighestFilteredSpeed);
  // The sinc's zero crossings lie 1 / cutoff frames apart.
  const auto half = static_cast<std::size_t>(static_cast<float>(kZeroCrossings) / cutoff) + 1;
  taps_ = std::min((2 * half + kLanes - 1) / kLanes * kLanes, kMostTaps);
  weights_.assign((kPhases + 1) * taps_, 0.0f);
  const std::vector<float>& points = prototype();
  const float reach = static_cast<float>(kPrototypePoints);
  for (std::size_t p = 0; p <= kPhases; ++p) {
    float* row = weights_.data() + p * taps_;
    const float offset = static_cast<float>(taps_ / 2 - 1) + static_cast<float>(p) / static_cast<float>(kPhases);
    float sum = 0.0f;
    for (std::size_t k = 0; k < taps_; ++k) {
      const float u = std::fabs(static_cast<float>(k) - offset) * cutoff * static_cast<float>(kResolution);
      if (!(u < reach)) continue;
      const auto m = static_cast<std::size_t>(u);
      const float value = points[m] + (points[m + 1] - points[m]) * (u - static_cast<float>(m));
      row[k] = value;
      sum = sum + value;
    }
    // Each phase passes a constant through unchanged.
    for (std::size_t k = 0; k < taps_; ++k) row[k] = row[k] / sum;
  }
}

std::vector<float> resample_band_limited(std::span<const float> sample, float speed, std::uint64_t n) {
  const SampleFilter filter(speed);
  std::vector<float> out(n);
  filtered_run(sample, filter, speed, 0, out);
  return out;
}

void play_with_volume(std::span<const float> frames, std::uint64_t n, std::span<const song::WavePoint> envelope,
                      float volume, std::uint64_t first, std::span<float> out) {
  const float length = static_cast<float>(n);
  song::EnvelopeCursor gains(envelope);
  if (gains.constant()) {
    const float gain = gains.at(0.0f);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = frames[first + k] * gain * volume;
    return;
  }
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = frames[first + k] * gains.at(static_cast<float>(first + k) / length) * volume;
  }
}

}  // namespace melodrome::render
