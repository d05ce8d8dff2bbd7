/*
 * Samples a drawn wave, whose points are spread over one cycle from 0 to 1, either at one position
 * or into an n-entry table. Each segment eases from one point's y to the next by the first point's
 * curve, using one rounded multiply-add.
 */
#include "synth/drawn_wave.hpp"

#include <cmath>

namespace melodrome::synth {

float sample_wave_at(std::span<const song::WavePoint> points, float x) {
  if (points.empty()) return 0.0f;
  for (std::size_t k = 1; k < points.size(); ++k) {
    const song::WavePoint& a = points[k - 1];
    const song::WavePoint& b = points[k];
    if (a.x <= x && x < b.x) {
      const float span = b.x - a.x;
      const float u = span > 0.0f ? (x - a.x) / span : 1.0f;
      return std::fma(b.y - a.y, song::shape(a.curve, u), a.y);
    }
  }
  const song::WavePoint& last = points.back();
  const song::WavePoint& first = points.front();
  // Before the first point, or from the last point on, the wave wraps across the cycle's end: with
  // points at 0.25 and 0.75, x = 0.1 becomes 1.1, giving span 0.5 and u = (1.1 - 0.75) / 0.5 =
  // 0.7.
  const float span = (first.x + 1.0f) - last.x;
  const float wrapped = x < first.x ? x + 1.0f : x;
  const float u = span > 0.0f ? (wrapped - last.x) / span : 1.0f;
  return std::fma(first.y - last.y, song::shape(last.curve, u), last.y);
}

std::vector<float> sample_wave(std::span<const song::WavePoint> points, std::size_t n) {
  if (points.empty()) return {};
  if (points.size() == 1) return std::vector<float>(n, points.front().y);
  std::vector<float> table;
  table.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    table.push_back(sample_wave_at(points, static_cast<float>(i) / static_cast<float>(n)));
  }
  return table;
}

}  // namespace melodrome::synth
