#pragma once
/// The shape of a transition between two values, and point lists evaluated
/// with it: envelope stages, drawn-wave segments, note curves, glides and
/// volume ramps all share these.

#include <cstddef>
#include <span>

namespace melodrome::song {

/// Two flags: "linear" has neither, "ease-in" only `ease_in`, "ease-out"
/// only `ease_out`, "ease" both. Where a keyword may be left out, "ease".
struct Curve {
  bool ease_in = true;
  bool ease_out = true;

  static constexpr Curve linear() { return {false, false}; }
  static constexpr Curve ease() { return {true, true}; }
  static constexpr Curve ease_in_only() { return {true, false}; }
  static constexpr Curve ease_out_only() { return {false, true}; }

  friend bool operator==(const Curve&, const Curve&) = default;
};

/// Maps the fraction u (0 at the start, 1 at the end) to the shaped fraction,
/// in single precision: u; 1 - cos(u pi/2); sin(u pi/2); (1 - cos(u pi)) * 0.5.
float shape(Curve curve, float u);

/// One point of a point list; `curve` shapes the segment to the next point.
struct WavePoint {
  float x = 0.0f;
  float y = 0.0f;
  Curve curve;

  friend bool operator==(const WavePoint&, const WavePoint&) = default;
};

/// The value `offset` past the start of a segment `span` long that runs from
/// `from` to the value `to_y`: u = offset / span (1 where the segment has no
/// length), then from.y + (to_y - from.y) * shape(from.curve, u) in one fused
/// multiply-add. Envelopes, curves and drawn waves all read segments so.
float along_segment(const WavePoint& from, float to_y, float span, float offset);

/// The points at `t`, clamped at both ends: no points gives 0, one point its
/// y; between two points a.y + (b.y - a.y) * shape(a.curve, u) in one fused
/// multiply-add. Where two points share an x the value jumps there.
float sample_envelope(std::span<const WavePoint> points, float t);

/// sample_envelope, except that between two points above 0 the value moves
/// evenly in octaves: a.y * (b.y / a.y)^shape(a.curve, u). The studio
/// profile's pitch glides and curves (points in Hz) move so, evenly in steps.
float sample_envelope_in_octaves(std::span<const WavePoint> points, float t);

/// `sample_envelope` for positions that never go back, as a note's own time
/// does: the search for the segment resumes where the last one ended, so a
/// whole note costs one pass over its points. Gives the same bits.
class EnvelopeCursor {
 public:
  explicit EnvelopeCursor(std::span<const WavePoint> points) : points_(points) {}

  /// The value at `t`, which is at least every `t` asked before.
  float at(float t);

  /// True when the value is the same at every position.
  bool constant() const { return points_.size() <= 1; }

 private:
  std::span<const WavePoint> points_;
  std::size_t next_ = 1;  ///< every point before it lies at or before the last `t`
};

}  // namespace melodrome::song
