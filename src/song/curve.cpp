#include "src/song/curve.hpp"

#include <cmath>

namespace melodrome::song {

namespace {
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
}  // namespace

float shape(Curve curve, float u) {
  if (curve.ease_in && curve.ease_out) return (1.0f - std::cos(u * kPi)) * 0.5f;
  if (curve.ease_in) return 1.0f - std::cos(u * kHalfPi);
  if (curve.ease_out) return std::sin(u * kHalfPi);
  return u;
}

float sample_envelope(std::span<const WavePoint> points, float t) {
  if (points.empty()) return 0.0f;
  if (points.size() == 1 || t <= points.front().x) return points.front().y;
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (points[k].x > t) {
      const WavePoint& a = points[k - 1];
      const WavePoint& b = points[k];
      const float span = b.x - a.x;
      const float u = span > 0.0f ? (t - a.x) / span : 1.0f;
      return std::fma(b.y - a.y, shape(a.curve, u), a.y);
    }
  }
  return points.back().y;
}

}  // namespace melodrome::song
