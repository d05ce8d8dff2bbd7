#include "src/song/curve.hpp"

#include <cmath>

#include "src/song/float_math.hpp"

namespace melodrome::song {

namespace {
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
}  // namespace

float shape(Curve curve, float u) {
  if (curve.ease_in && curve.ease_out) return (1.0f - math::cos(u * kPi)) * 0.5f;
  if (curve.ease_in) return 1.0f - math::cos(u * kHalfPi);
  if (curve.ease_out) return math::sin(u * kHalfPi);
  return u;
}

float along_segment(const WavePoint& from, float to_y, float span, float offset) {
  const float u = span > 0.0f ? offset / span : 1.0f;
  return std::fma(to_y - from.y, shape(from.curve, u), from.y);
}

namespace {

/// The value at `t` on the segment from `a` to `b`.
float between(const WavePoint& a, const WavePoint& b, float t) { return along_segment(a, b.y, b.x - a.x, t - a.x); }

}  // namespace

float sample_envelope(std::span<const WavePoint> points, float t) {
  if (points.empty()) return 0.0f;
  if (points.size() == 1 || t <= points.front().x) return points.front().y;
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (points[k].x > t) return between(points[k - 1], points[k], t);
  }
  return points.back().y;
}

float sample_envelope_in_octaves(std::span<const WavePoint> points, float t) {
  if (points.size() <= 1 || t <= points.front().x) return sample_envelope(points, t);
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (!(points[k].x > t)) continue;
    const WavePoint& a = points[k - 1];
    const WavePoint& b = points[k];
    if (!(a.y > 0.0f && b.y > 0.0f)) return between(a, b, t);
    const float span = b.x - a.x;
    const float u = span > 0.0f ? (t - a.x) / span : 1.0f;
    return a.y * math::pow(b.y / a.y, shape(a.curve, u));
  }
  return points.back().y;
}

float EnvelopeCursor::at(float t) {
  if (points_.empty()) return 0.0f;
  if (points_.size() == 1 || t <= points_.front().x) return points_.front().y;
  // The first point beyond t can only move forwards as t grows: a point at
  // or before one t is at or before every later one.
  while (next_ < points_.size() && !(points_[next_].x > t)) ++next_;
  if (next_ < points_.size()) return between(points_[next_ - 1], points_[next_], t);
  return points_.back().y;
}

}  // namespace melodrome::song
