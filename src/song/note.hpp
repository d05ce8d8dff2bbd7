#pragma once
/// The score model: notes with their pitch motion, volume shape, text and
/// arpeggio, and the placements of motifs and layers inside a layer with their
/// note overrides and trims. Pure data plus the exact operations the renderer
/// relies on: the pitch motion as a point curve and back, and overrides.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/song/arpeggio.hpp"
#include "src/song/curve.hpp"

namespace melodrome::song {

/// One leg of a note's pitch motion.
struct PitchSegment {
  float delta = 0.0f;   ///< steps accomplished over the leg; 0 = hold
  float length = 0.0f;  ///< beats; 0 = an instantaneous jump
  Curve curve = Curve::ease();

  friend bool operator==(const PitchSegment&, const PitchSegment&) = default;
};

/// A note's pitch motion: every leg but the last in time order, and the last.
struct Trajectory {
  std::vector<PitchSegment> segments;
  PitchSegment last_segment;

  friend bool operator==(const Trajectory&, const Trajectory&) = default;
};

/// Pitch legs from a point curve over a note of `total` beats (x a fraction
/// of the note, y steps above its pitch). No point gives one flat leg of
/// `total`. Neither the range nor the order of x is checked: a last x beyond
/// 1 lengthens the note and a decreasing x gives a leg of negative length.
Trajectory trajectory_from_curve(std::span<const WavePoint> points, float total);

struct NoteOverride;

/// The points a note's pitch motion was last made from (a glide or a `pitch`
/// line) as written, and the beats they were spread over. The legs follow
/// from them, but not the other way round: the points are kept so that the
/// note can be written back exactly. Held apart, as a single pointer, since
/// nearly every note holds its pitch and only the writer reads them; copies
/// copy the points and equality compares them.
class WrittenPitch {
 public:
  WrittenPitch() = default;
  WrittenPitch(const WrittenPitch& other) { *this = other; }
  WrittenPitch(WrittenPitch&&) noexcept = default;
  WrittenPitch& operator=(const WrittenPitch& other) {
    if (this != &other) held_ = other.held_ ? std::make_unique<Held>(*other.held_) : nullptr;
    return *this;
  }
  WrittenPitch& operator=(WrittenPitch&&) noexcept = default;

  /// Empty while the note holds its pitch.
  std::span<const WavePoint> points() const {
    return held_ ? std::span<const WavePoint>(held_->points) : std::span<const WavePoint>();
  }
  /// 0 while the note holds its pitch.
  float beats() const { return held_ ? held_->beats : 0.0f; }
  /// Keeps `points` spread over `beats`; no points keep nothing.
  void set(std::span<const WavePoint> points, float beats) {
    held_ = points.empty() ? nullptr : std::make_unique<Held>(Held{{points.begin(), points.end()}, beats});
  }

  friend bool operator==(const WrittenPitch& a, const WrittenPitch& b) {
    return std::ranges::equal(a.points(), b.points()) && a.beats() == b.beats();
  }

 private:
  struct Held {
    std::vector<WavePoint> points;
    float beats = 0.0f;
  };
  std::unique_ptr<Held> held_;
};

struct Note {
  std::string sound;   ///< empty in a motif: the placement supplies it
  float start = 0.0f;  ///< beats from the start of the content holding the note
  float pitch = 0.0f;  ///< steps at the onset
  std::vector<PitchSegment> segments;
  PitchSegment last_segment;
  float volume = 1.0f;
  /// Gain over the note: x the fraction of its duration, y the factor; empty
  /// means a constant 1.
  std::vector<WavePoint> volume_curve;
  std::string text;
  Arpeggio arpeggio;
  std::uint32_t pitch_repeat = 0;
  std::uint32_t volume_repeat = 0;
  bool text_mark = false;  ///< the text was written with a leading apostrophe
  /// What the pitch motion was made from, for writing the note back.
  WrittenPitch written_pitch;

  /// Beats: the lengths of `segments` then `last_segment`, summed in that
  /// order from 0.
  float duration() const;

  /// The pitch motion as points (x a fraction of the duration, 0 throughout
  /// for a note of duration 0; y steps above `pitch`). Empty when the note
  /// holds its pitch.
  std::vector<WavePoint> pitch_curve() const;

  /// Replaces the pitch motion by the legs of `points` over the current
  /// duration (which a last x beyond 1 lengthens), keeping the points.
  void set_pitch_curve(std::span<const WavePoint> points);

  /// The note as a placement sounds it; a null override gives an unchanged
  /// copy. `skip` is not looked at: the expansion drops skipped notes first.
  Note apply_override(const NoteOverride* override) const;

  friend bool operator==(const Note&, const Note&) = default;
};

/// The beat where the notes end: the latest start plus duration, 0 for no
/// notes; an end that is not a number never counts.
float notes_end(std::span<const Note> notes);

/// Changes one note of placed content; an absent field keeps the note's own.
struct NoteOverride {
  std::uint64_t index = 0;  ///< from 0 in the placed content's note order
  bool skip = false;
  std::optional<float> pitch;
  std::optional<float> start;     ///< relative to the placed content
  std::optional<float> duration;  ///< the existing motion is stretched to it
  std::optional<float> glide;     ///< one glide of this many steps over the note
  std::optional<float> volume;
  std::optional<std::string> text;
  std::optional<std::vector<WavePoint>> pitch_curve;

  friend bool operator==(const NoteOverride&, const NoteOverride&) = default;
};

/// Keeps the notes with index from .. from + count - 1 of placed content.
struct PlacementTrim {
  std::uint64_t from = 0;
  std::uint64_t count = 0;

  /// Whether the note of this index is kept; exact even where from + count
  /// would not fit in 64 bits.
  constexpr bool keeps(std::uint64_t index) const { return index >= from && index - from < count; }

  friend bool operator==(const PlacementTrim&, const PlacementTrim&) = default;
};

/// A motif played inside a layer.
struct MotifInstance {
  std::string motif;
  float start = 0.0f;  ///< beats, added to every placed note's start
  std::string sound;
  float transpose = 0.0f;  ///< steps
  std::optional<std::string> tuning;
  std::optional<PlacementTrim> trim;
  std::vector<NoteOverride> overrides;  ///< the first one of an index counts

  friend bool operator==(const MotifInstance&, const MotifInstance&) = default;
};

/// Another layer played inside a layer.
struct SubtrackInstance {
  std::string layer;
  float start = 0.0f;  ///< beats, added to every placed note's start
  /// When set, plays the placed layer's own notes and those of nested
  /// subtracks that name no sound.
  std::optional<std::string> sound;
  float transpose = 0.0f;  ///< steps
  std::optional<std::string> tuning;
  std::optional<PlacementTrim> trim;    ///< applies to the placed layer's own notes
  std::vector<NoteOverride> overrides;  ///< likewise

  friend bool operator==(const SubtrackInstance&, const SubtrackInstance&) = default;
};

}  // namespace melodrome::song
