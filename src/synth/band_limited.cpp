#include "src/synth/band_limited.hpp"

#include <algorithm>
#include <array>
#include <complex>
#include <utility>

#include "src/song/float_math.hpp"
#include "src/synth/hot_path.hpp"
#include "src/synth/wave_table.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::synth {

namespace {

using Complex = std::complex<double>;

/// The partials of the fullest band: a quarter of the cycle's entries, so that
/// the cubic read stays accurate on the highest of them.
constexpr std::uint32_t kMostPartials = BandLimitedWave::kSize / 4;

/// The rotations of a kSize-point transform, e^(-2 pi i k / kSize) for k
/// below kSize / 2, worked out once per process from the project's own sine
/// and cosine, so that every system builds the same cycles.
const std::vector<Complex>& turns() {
  static const std::vector<Complex> built = [] {
    constexpr std::size_t n = BandLimitedWave::kSize;
    std::vector<Complex> made(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
      const float angle = kTwoPi * (static_cast<float>(k) / static_cast<float>(n));
      made[k] = Complex(static_cast<double>(song::math::cos(angle)), -static_cast<double>(song::math::sin(angle)));
    }
    return made;
  }();
  return built;
}

/// An in-place radix-2 transform of a power of two values up to kSize;
/// `inverse` flips the rotation (without scaling).
void transform(std::vector<Complex>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  const std::vector<Complex>& rotations = turns();
  const std::size_t spread = BandLimitedWave::kSize / n;
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::size_t stride = n / length * spread;
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < length / 2; ++k) {
        const Complex turn = rotations[k * stride];
        const Complex w(turn.real(), inverse ? -turn.imag() : turn.imag());
        const Complex u = a[start + k];
        const Complex t = a[start + k + length / 2];
        // Written out so that no library routine decides the arithmetic.
        const Complex v(w.real() * t.real() - w.imag() * t.imag(), w.real() * t.imag() + w.imag() * t.real());
        a[start + k] = u + v;
        a[start + k + length / 2] = u - v;
      }
    }
  }
}

}  // namespace

BandLimitedWave::BandLimitedWave(std::span<const float> cycle) {
  std::vector<Complex> spectrum(kSize);
  for (std::size_t i = 0; i < kSize; ++i) spectrum[i] = Complex(i < cycle.size() ? static_cast<double>(cycle[i]) : 0.0, 0.0);
  transform(spectrum, false);
  // Half an octave between bands: 1024, 724, 512, ... partials, down to one.
  for (std::uint32_t band = 0;; ++band) {
    const double kept = static_cast<double>(kMostPartials) / static_cast<double>(1u << (band / 2)) /
                        (band % 2 == 0 ? 1.0 : 1.4142135623730951);
    const auto count = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kept));
    partials_.push_back(count);
    if (count == 1) break;
  }
  std::size_t total = 0;
  for (const std::uint32_t count : partials_) {
    // Sixteen entries or more a cycle of the highest partial, whole
    // divisions of kSize, 64 at the least.
    std::uint32_t size = 64;
    while (size < kSize && size < 16 * count) size *= 2;
    offsets_.push_back(total);
    sizes_.push_back(size);
    limits_.push_back(static_cast<float>(count));
    total += size + 1;
  }
  segments_.resize(total);
  std::vector<float> cycle_points;
  const double scale = 1.0 / static_cast<double>(kSize);
  std::vector<Complex> part;
  for (std::size_t band = 0; band < partials_.size(); ++band) {
    // Every partial lies below half the band's own size, so a transform of
    // that size gives the band's cycle at every (kSize / size)-th point of
    // the whole one.
    const std::size_t size = sizes_[band];
    part.assign(size, Complex(0.0, 0.0));
    part[0] = spectrum[0];
    for (std::size_t k = 1; k <= partials_[band]; ++k) {
      part[k] = spectrum[k];
      part[size - k] = spectrum[kSize - k];
    }
    transform(part, true);
    cycle_points.resize(size);
    for (std::size_t i = 0; i < size; ++i) cycle_points[i] = static_cast<float>(part[i].real() * scale);
    Segment* row = segments_.data() + offsets_[band];
    for (std::size_t i = 0; i <= size; ++i) {
      const auto at = [&](std::size_t k) { return cycle_points[(k + size - 1) % size]; };  // entry k - 1
      const float before = at(i), here = at(i + 1), next = at(i + 2), after = at(i + 3);
      row[i] = {here, next - before * (1.0f / 3.0f) - here * 0.5f - after * (1.0f / 6.0f),
                (before + next) * 0.5f - here, (after - before) * (1.0f / 6.0f) + (here - next) * 0.5f};
    }
  }
}

std::size_t BandLimitedWave::band_for(float cycles_per_frame) const {
  const float pitch = std::fabs(cycles_per_frame);
  // The first band whose highest partial stays below half the sample rate
  // (the partials fall from band to band, so the bands that do come last),
  // else the last.
  const auto below = std::partition_point(limits_.begin(), limits_.end() - 1,
                                          [pitch](float partials) { return !(partials * pitch < 0.5f); });
  return static_cast<std::size_t>(below - limits_.begin());
}

std::vector<float> stepped(std::span<const float> cycle, std::uint32_t steps) {
  std::vector<float> held(cycle.begin(), cycle.end());
  if (steps == 0) return held;
  const std::uint64_t n = held.size();
  for (std::uint64_t i = 0; i < n; ++i) held[i] = cycle[i * steps / n * n / steps];
  return held;
}

SharedBandLimited band_limited_standard(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kNames = {"sine",        "saw",         "triangle",
                                                             "hard_square", "soft_square", "hill"};
  // Each built at its first use (thread-safe) and never changed afterwards.
  const auto built = [](std::string_view wave) {
    return std::make_shared<const BandLimitedWave>(*standard_waveform(wave, BandLimitedWave::kSize));
  };
  if (name == kNames[0]) {
    static const SharedBandLimited wave = built(kNames[0]);
    return wave;
  }
  if (name == kNames[1]) {
    static const SharedBandLimited wave = built(kNames[1]);
    return wave;
  }
  if (name == kNames[2]) {
    static const SharedBandLimited wave = built(kNames[2]);
    return wave;
  }
  if (name == kNames[3]) {
    static const SharedBandLimited wave = built(kNames[3]);
    return wave;
  }
  if (name == kNames[4]) {
    static const SharedBandLimited wave = built(kNames[4]);
    return wave;
  }
  if (name == kNames[5]) {
    static const SharedBandLimited wave = built(kNames[5]);
    return wave;
  }
  return nullptr;
}

}  // namespace melodrome::synth
