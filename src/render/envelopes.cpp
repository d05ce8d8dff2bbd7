/*
 * Builds the point lists that voices evaluate: a curve is first tiled n times across the note,
 * then its y values become gains or frequencies, and an empty curve gives one constant point.
 */
#include "src/render/envelopes.hpp"

#include <cmath>
#include <cstddef>

namespace melodrome::render {

using song::Curve;
using song::WavePoint;

std::vector<WavePoint> repeat_envelope(std::span<const WavePoint> points, std::uint32_t n) {
  if (n <= 1 || points.empty()) return {points.begin(), points.end()};
  std::vector<WavePoint> repeated;
  // The product is taken in size_t, so a large 32-bit n times the point count is not cut short
  // before the reserve.
  repeated.reserve(static_cast<std::size_t>(n) * points.size());
  const float count = static_cast<float>(n);
  const float width = 1.0f / count;
  for (std::uint32_t j = 0; j < n; ++j) {
    const float from = static_cast<float>(j) / count;
    // With n = 2, a point at x 0.5 lands at 0.25 in copy 0 and at 0.75 in copy 1.
    for (const WavePoint& point : points) repeated.push_back({std::fma(point.x, width, from), point.y, point.curve});
  }
  return repeated;
}

std::vector<WavePoint> volume_envelope(const song::Note& note, float factor) {
  std::vector<WavePoint> points = repeat_envelope(note.volume_curve, note.volume_repeat);
  if (points.empty()) return {WavePoint{0.0f, factor * note.volume, Curve::linear()}};
  for (WavePoint& point : points) point.y = point.y * note.volume * factor;
  return points;
}

std::vector<WavePoint> frequency_envelope(const song::Note& note, const song::Tuning& tuning, float root,
                                          float detune) {
  const float pitch = note.pitch + detune;
  std::vector<WavePoint> points = repeat_envelope(note.pitch_curve(), note.pitch_repeat);
  if (points.empty()) return {WavePoint{0.0f, song::pitch_to_frequency_in(tuning, pitch, root), Curve::linear()}};
  for (WavePoint& point : points) point.y = song::pitch_to_frequency_in(tuning, pitch + point.y, root);
  return points;
}

}  // namespace melodrome::render
