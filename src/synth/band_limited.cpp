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

/// An in-place radix-2 transform of kSize values; `inverse` flips the
/// rotation (without scaling). The rotations come from the project's own
/// sine and cosine, so that every system builds the same cycles.
void transform(std::vector<Complex>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  std::vector<Complex> turns(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) {
    const float angle = kTwoPi * (static_cast<float>(k) / static_cast<float>(n));
    const double s = static_cast<double>(song::math::sin(angle));
    turns[k] = Complex(static_cast<double>(song::math::cos(angle)), inverse ? s : -s);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::size_t stride = n / length;
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < length / 2; ++k) {
        const Complex w = turns[k * stride];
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
  for (std::size_t i = 0; i < kSize; ++i) spectrum[i] = Complex(i < cycle.size() ? cycle[i] : 0.0f, 0.0);
  transform(spectrum, false);
  // Half an octave between bands: 1024, 724, 512, ... partials, down to one.
  for (std::uint32_t band = 0;; ++band) {
    const double kept = static_cast<double>(kMostPartials) / static_cast<double>(1u << (band / 2)) /
                        (band % 2 == 0 ? 1.0 : 1.4142135623730951);
    const auto count = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kept));
    partials_.push_back(count);
    if (count == 1) break;
  }
  rows_.resize(partials_.size() * kRow);
  std::vector<Complex> part(kSize);
  const double scale = 1.0 / static_cast<double>(kSize);
  for (std::size_t band = 0; band < partials_.size(); ++band) {
    std::fill(part.begin(), part.end(), Complex(0.0, 0.0));
    part[0] = spectrum[0];
    for (std::size_t k = 1; k <= partials_[band]; ++k) {
      part[k] = spectrum[k];
      part[kSize - k] = spectrum[kSize - k];
    }
    transform(part, true);
    float* row = rows_.data() + band * kRow;
    for (std::size_t i = 0; i < kSize; ++i) row[i + 1] = static_cast<float>(part[i].real() * scale);
    row[0] = row[kSize];
    row[kSize + 1] = row[1];
    row[kSize + 2] = row[2];
  }
}

std::size_t BandLimitedWave::band_for(float cycles_per_frame) const {
  const float pitch = std::fabs(cycles_per_frame);
  // The first band whose highest partial stays below half the sample rate.
  for (std::size_t band = 0; band + 1 < partials_.size(); ++band) {
    if (static_cast<float>(partials_[band]) * pitch < 0.5f) return band;
  }
  return partials_.size() - 1;
}

std::vector<float> stepped(std::span<const float> cycle, std::uint32_t steps) {
  std::vector<float> held(cycle.begin(), cycle.end());
  if (steps == 0) return held;
  const std::uint64_t n = held.size();
  for (std::uint64_t i = 0; i < n; ++i) held[i] = cycle[i * steps / n * n / steps];
  return held;
}

SharedBandLimited band_limited_standard(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kNames = {"sine", "saw", "triangle", "hard_square", "soft_square",
                                                             "hill"};
  // Built on first use (thread-safe) and never changed afterwards.
  static const std::array<SharedBandLimited, kNames.size()> waves = [] {
    std::array<SharedBandLimited, kNames.size()> built;
    for (std::size_t k = 0; k < kNames.size(); ++k) {
      built[k] = std::make_shared<const BandLimitedWave>(*standard_waveform(kNames[k], BandLimitedWave::kSize));
    }
    return built;
  }();
  for (std::size_t k = 0; k < kNames.size(); ++k) {
    if (kNames[k] == name) return waves[k];
  }
  return nullptr;
}

}  // namespace melodrome::synth
