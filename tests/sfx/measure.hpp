#pragma once
/// What makes each family itself, measured on rendered audio: levels,
/// zero crossings (a stand-in for pitch on tones and for brightness on
/// noise), spectral flatness and onsets.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace melodrome::sfx::measure {

inline constexpr double kRate = 44100.0;

inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = std::min(to, x.size());
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * double(x[i]);
  return std::sqrt(sum / double(to - from));
}

/// Zero crossings per second over [from, to).
inline double crossings(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = std::min(to, x.size());
  std::size_t count = 0;
  for (std::size_t i = from + 1; i < to; ++i) count += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
  return double(count) * kRate / double(to - from);
}

/// Zero crossings per second between two fractions of the audio.
inline double crossings_between(const std::vector<float>& x, double from, double to) {
  return crossings(x, std::size_t(from * double(x.size())), std::size_t(to * double(x.size())));
}

/// The pitch in Hz over [from, to) fractions of the audio, from its
/// autocorrelation: the shortest lag from 8 frames (5.5 kHz) up to half
/// the window that peaks within 10% of the best one. Zero crossings would
/// count the ripple of a band-limited narrow pulse and any noise.
inline double pitch_between(const std::vector<float>& x, double from, double to) {
  const auto begin = std::size_t(from * double(x.size()));
  const auto end = std::min(x.size(), std::size_t(to * double(x.size())));
  constexpr std::size_t kShortest = 8;
  if (end <= begin + 4 * kShortest) return 0.0;
  const std::size_t longest = (end - begin) / 2;
  const std::size_t span = end - begin - longest;
  std::vector<double> score(longest + 1, 0.0);
  double best = 0.0;
  for (std::size_t lag = kShortest; lag <= longest; ++lag) {
    double product = 0.0, a = 0.0, b = 0.0;
    for (std::size_t i = begin; i < begin + span; ++i) {
      product += double(x[i]) * double(x[i + lag]);
      a += double(x[i]) * double(x[i]);
      b += double(x[i + lag]) * double(x[i + lag]);
    }
    score[lag] = product / std::sqrt(a * b + 1e-30);
    best = std::max(best, score[lag]);
  }
  // The first peak near the best: a local maximum, so that the slope up to
  // the true period does not count.
  for (std::size_t lag = kShortest + 1; lag < longest; ++lag) {
    if (score[lag] >= 0.9 * best && score[lag] >= score[lag - 1] && score[lag] >= score[lag + 1]) {
      return kRate / double(lag);
    }
  }
  return 0.0;
}

inline void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / double(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0);
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

/// Spectral flatness (geometric over arithmetic mean of the power) from
/// 100 Hz to `top` Hz, averaged over Hann windows of 2048 frames that are
/// not silent: near 1 for white noise, near 0 for a tone.
inline double flatness(const std::vector<float>& x, double top) {
  constexpr std::size_t n = 2048;
  const auto low = std::size_t(100.0 * n / kRate);
  const auto high = std::size_t(top * n / kRate);
  double total = 0.0;
  int windows = 0;
  for (std::size_t at = 0; at + n <= x.size(); at += n) {
    if (rms(x, at, at + n) < 1e-3) continue;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = double(x[at + i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    }
    fft(a);
    double logs = 0.0, sum = 0.0;
    for (std::size_t k = low; k < high; ++k) {
      const double power = std::norm(a[k]) + 1e-20;
      logs += std::log(power);
      sum += power;
    }
    const double count = double(high - low);
    total += std::exp(logs / count) / (sum / count);
    ++windows;
  }
  return windows ? total / windows : 0.0;
}

/// Levels of consecutive windows of `seconds`.
inline std::vector<double> levels(const std::vector<float>& x, double seconds) {
  const auto n = std::size_t(seconds * kRate);
  std::vector<double> out;
  for (std::size_t at = 0; at + n <= x.size(); at += n) out.push_back(rms(x, at, at + n));
  return out;
}

/// Steady levels of consecutive windows of `seconds`: the median of the
/// levels of 10 ms pieces in each, which short events (drops, crackles)
/// hardly move.
inline std::vector<double> steady_levels(const std::vector<float>& x, double seconds) {
  const auto pieces = levels(x, 0.01);
  const auto per = std::size_t(seconds / 0.01);
  std::vector<double> out;
  for (std::size_t at = 0; at + per <= pieces.size(); at += per) {
    std::vector<double> window(pieces.begin() + std::ptrdiff_t(at), pieces.begin() + std::ptrdiff_t(at + per));
    std::nth_element(window.begin(), window.begin() + std::ptrdiff_t(per / 2), window.end());
    out.push_back(window[per / 2]);
  }
  return out;
}

/// Onsets per second: 5 ms windows at least twice as loud as the mean of
/// the four before them, and above the quietest tenth of the audio.
inline double onsets_per_second(const std::vector<float>& x) {
  const auto level = levels(x, 0.005);
  std::vector<double> sorted = level;
  std::sort(sorted.begin(), sorted.end());
  const double floor = sorted[sorted.size() / 10];
  std::size_t count = 0;
  for (std::size_t i = 4; i < level.size(); ++i) {
    const double before = (level[i - 1] + level[i - 2] + level[i - 3] + level[i - 4]) / 4.0;
    if (level[i] > 2.0 * before && level[i] > 1.5 * floor) ++count;
  }
  return double(count) / (double(x.size()) / kRate);
}

/// The p-th fraction (0..1) of the values.
inline double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

}  // namespace melodrome::sfx::measure
