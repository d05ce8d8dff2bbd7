/*
 * Converts a note's pitch motion between legs and a point curve, and applies placement overrides.
 * trajectory_from_curve builds legs through LegWriter, which holds back the newest leg to become
 * last_segment; set_motion stores the legs with the points as written, pitch_curve walks legs back
 * into points, and apply_override re-spreads motion over a new duration.
 */
#include "src/song/note.hpp"

namespace melodrome::song {

namespace {

/// Collects legs so that the last one stays apart and a plain note never
/// touches the heap.
class LegWriter {
 public:
  // Only the previously held leg enters the vector, so a single leg never allocates.
  void append(PitchSegment leg) {
    if (last_) result_.segments.push_back(*last_);
    last_ = leg;
  }
  bool empty() const { return !last_; }
  // Needs at least one append before it, as last_ is dereferenced.
  Trajectory finish() && {
    result_.last_segment = *last_;
    return std::move(result_);
  }

 private:
  Trajectory result_;
  std::optional<PitchSegment> last_;
};

/// Makes the note's pitch motion from `points` spread over `total` beats.
void set_motion(Note& note, std::span<const WavePoint> points, float total) {
  Trajectory trajectory = trajectory_from_curve(points, total);
  note.segments = std::move(trajectory.segments);
  note.last_segment = trajectory.last_segment;
  note.written_pitch.set(points, total);
}

}  // namespace

Trajectory trajectory_from_curve(std::span<const WavePoint> points, float total) {
  if (points.empty()) return {{}, PitchSegment{0.0f, total, Curve::ease()}};
  LegWriter legs;
  const WavePoint& first = points.front();
  if (!(first.y == 0.0f)) legs.append({first.y, 0.0f, Curve::linear()});  // NaN jumps too
  const float t0 = first.x * total;
  if (t0 > 0.0f) legs.append({0.0f, t0, Curve::ease()});
  for (std::size_t i = 1; i < points.size(); ++i) {
    const WavePoint& a = points[i - 1];
    const WavePoint& b = points[i];
    // A difference of products, so each leg ends at the same b.x * total that starts the next and
    // that tn uses.
    legs.append({b.y - a.y, b.x * total - a.x * total, a.curve});
  }
  const float tn = points.back().x * total;
  // legs.empty() catches e.g. the single point (0, 0) over total 0, which adds nothing earlier and
  // gets one leg {0, 0, ease}.
  if (total > tn || legs.empty()) legs.append({0.0f, total - tn, Curve::ease()});
  return std::move(legs).finish();
}

float Note::duration() const {
  float total = 0.0f;
  for (const PitchSegment& leg : segments) total += leg.length;
  total += last_segment.length;
  return total;
}

std::vector<WavePoint> Note::pitch_curve() const {
  if (segments.empty() && last_segment.delta == 0.0f) return {};
  const float d = duration();
  const auto fraction = [d](float elapsed) { return d > 0.0f ? elapsed / d : 0.0f; };
  std::vector<WavePoint> points;
  points.reserve(segments.size() + 2);
  float elapsed = 0.0f;
  float accumulated = 0.0f;
  const auto walk = [&](const PitchSegment& leg) {
    points.push_back({fraction(elapsed), accumulated, leg.curve});
    elapsed += leg.length;
    accumulated += leg.delta;
  };
  for (const PitchSegment& leg : segments) walk(leg);
  walk(last_segment);
  // Example: legs {3, 0, linear} and {0, 4, ease} give (0, 0), (0, 3), (1, 3); the jump check
  // drops the first, and trajectory_from_curve turns the rest back into the same legs.
  points.push_back({fraction(elapsed), accumulated, Curve::linear()});
  // An initial jump: the curve starts at the pitch it reaches.
  if (points[1].x == 0.0f) points.erase(points.begin());
  return points;
}

void Note::set_pitch_curve(std::span<const WavePoint> points) { set_motion(*this, points, duration()); }

Note Note::apply_override(const NoteOverride* override) const {
  Note result = *this;
  if (!override) return result;
  // An explicit curve wins, then a glide; a duration alone re-spreads the current curve's
  // fractions over d, and written_pitch then holds those derived points.
  const float d = override->duration ? *override->duration : duration();
  if (override->pitch_curve) {
    set_motion(result, *override->pitch_curve, d);
  } else if (override->glide) {
    const float g = *override->glide;
    // Zero gives one flat leg of d and clears the written points.
    if (!(g == 0.0f)) {
      const WavePoint glide[] = {{0.0f, 0.0f, Curve::ease()}, {1.0f, g, Curve::linear()}};
      set_motion(result, glide, d);
    } else {
      set_motion(result, {}, d);
    }
  } else if (override->duration) {
    set_motion(result, pitch_curve(), d);
  }
  if (override->pitch) result.pitch = *override->pitch;
  if (override->start) result.start = *override->start;
  if (override->volume) result.volume = *override->volume;
  if (override->text) result.text = *override->text;
  return result;
}

float notes_end(std::span<const Note> notes) {
  float end = 0.0f;
  for (const Note& note : notes) {
    const float stop = note.start + note.duration();
    if (stop > end) end = stop;
  }
  return end;
}

}  // namespace melodrome::song
