#pragma once
/// Where the beats of one pass through a song fall in session frames: a
/// first segment from the entry (beat S at frame E under the song's tempo),
/// then one more each time a tempo binding changes the bpm at a bar line.

#include <cstdint>
#include <vector>

#include "src/song/tempo.hpp"

namespace melodrome::live {

class TempoMap {
 public:
  TempoMap(float entry_beat, std::int64_t entry_frame, const song::Tempo& tempo);

  /// From `beat` (after every earlier segment's start) on, at `frame`, the
  /// beats follow `tempo`.
  void add(float beat, std::int64_t frame, const song::Tempo& tempo);

  /// The frame at which `beat` sounds: E + f(b) - f(S) within its segment,
  /// with f(b) = seconds_to_frames(T.seconds_at(b)).
  std::int64_t frame_of(float beat) const;
  /// The beat of `frame`: the earliest float beat (from the entry on) that
  /// sounds at or after it, so a beat's first frame gives that beat. Exact
  /// and the same on every system, from about thirty frame lookups; the
  /// largest float when every beat has sounded before it (an infinite
  /// tempo), the last beat that sounds when a slowing ramp stood still.
  float beat_at(std::int64_t frame) const;
  /// The least multiple of `step` beats, not before `from_beat`, whose frame
  /// is at or after `frame`; infinity when none sounds. Guessed in closed
  /// form, then bracketed and narrowed by comparing frames, so it is exact,
  /// and a wild guess costs a few dozen lookups, never a walk beat by beat.
  float next_step(std::int64_t frame, float step, float from_beat) const;
  /// The tempo in force at `beat`, in beats per second.
  float beats_per_second_at(float beat) const;
  /// The segment's tempo at `beat` (its bpm, the song's ratio and ramp).
  const song::Tempo& tempo_at(float beat) const;
  float entry_beat() const { return segments_.front().beat; }
  std::int64_t entry_frame() const { return segments_.front().frame; }

 private:
  struct Segment {
    float beat;
    std::int64_t frame;
    song::Tempo tempo;
    std::int64_t origin;  ///< f(beat) under the segment's tempo
  };
  const Segment& segment_of_beat(float beat) const;
  /// The beat of `frame` from the closed form in double precision: a guess.
  float estimated_beat(std::int64_t frame) const;
  /// Whether `beat` ever sounds (not past a slowing ramp's standstill).
  bool sounds(float beat) const;
  std::vector<Segment> segments_;
};

}  // namespace melodrome::live
