/*
 * Evaluates a drawn wave's points as one closed, repeating cycle and samples it into a table;
 * sample_wave calls sample_wave_at once per entry.
 */
#include "src/synth/drawn_wave.hpp"

namespace melodrome::synth {

float sample_wave_at(std::span<const song::WavePoint> points, float x) {
  if (points.empty()) return 0.0f;
  for (std::size_t k = 1; k < points.size(); ++k) {
    const song::WavePoint& a = points[k - 1];
    const song::WavePoint& b = points[k];
    if (a.x <= x && x < b.x) return song::along_segment(a, b.y, b.x - a.x, x - a.x);
  }
  const song::WavePoint& last = points.back();
  const song::WavePoint& first = points.front();
  // Here x lies before the first point or at or after the last one; an x before the first point
  // moves on a cycle, so both cases fall on the wrap segment.
  const float wrapped = x < first.x ? x + 1.0f : x;
  return song::along_segment(last, first.y, (first.x + 1.0f) - last.x, wrapped - last.x);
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
