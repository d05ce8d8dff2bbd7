#include "src/live/tempo_map.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>

#include "src/song/frames.hpp"

namespace melodrome::live {

namespace {

/// Frames are counted in signed numbers; a beat the song never reaches gets
/// a frame no session reaches either.
constexpr std::uint64_t kUnreached = std::uint64_t{1} << 62;

std::int64_t frames_at(const song::Tempo& tempo, float beat) {
  return static_cast<std::int64_t>(std::min(song::seconds_to_frames(tempo.seconds_at(beat)), kUnreached));
}

}  // namespace

TempoMap::TempoMap(float entry_beat, std::int64_t entry_frame, const song::Tempo& tempo) {
  segments_.push_back({entry_beat, entry_frame, tempo, frames_at(tempo, entry_beat)});
}

void TempoMap::add(float beat, std::int64_t frame, const song::Tempo& tempo) {
  segments_.push_back({beat, frame, tempo, frames_at(tempo, beat)});
}

const TempoMap::Segment& TempoMap::segment_of_beat(float beat) const {
  for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
    if (beat >= it->beat) return *it;
  }
  return segments_.front();
}

std::int64_t TempoMap::frame_of(float beat) const {
  const Segment& s = segment_of_beat(beat);
  return s.frame + frames_at(s.tempo, beat) - s.origin;
}

float TempoMap::estimated_beat(std::int64_t frame) const {
  const Segment* s = &segments_.front();
  for (const Segment& segment : segments_) {
    if (segment.frame <= frame) s = &segment;
  }
  const double seconds = static_cast<double>(frame - s->frame + s->origin) / song::kSampleRate;
  const double per_second = static_cast<double>(s->tempo.bpm) / 60.0;
  const double change = static_cast<double>(s->tempo.ratio) - 1.0;
  if (std::fabs(change) < 0.0001) return static_cast<float>(seconds * per_second);
  return static_cast<float>(static_cast<double>(s->tempo.ramp_beats) / change *
                            std::expm1(seconds * per_second * change / static_cast<double>(s->tempo.ramp_beats)));
}

bool TempoMap::sounds(float beat) const { return std::isfinite(tempo_at(beat).seconds_at(beat)); }

namespace {

/// Floats in the order of their values, as unsigned integers, and back.
std::uint32_t ordered(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

float from_ordered(std::uint32_t key) {
  return std::bit_cast<float>(key & 0x80000000u ? key & 0x7fffffffu : ~key);
}

}  // namespace

float TempoMap::beat_at(std::int64_t frame) const {
  // The earliest float beat (from the entry on) that sounds at `frame` or
  // later, found among the floats themselves: exact, and the same on every
  // system. A beat's own first frame gives that very beat.
  const auto reached = [&](float beat) { return !sounds(beat) || frame_of(beat) >= frame; };
  std::uint32_t low = ordered(entry_beat());
  std::uint32_t high = ordered(std::numeric_limits<float>::max());
  if (reached(from_ordered(low))) return entry_beat();
  // Every beat has sounded by then: an infinite tempo.
  if (!reached(from_ordered(high))) return std::numeric_limits<float>::max();
  while (high - low > 1) {
    const std::uint32_t middle = low + (high - low) / 2;
    (reached(from_ordered(middle)) ? high : low) = middle;
  }
  // Past a slowing ramp's standstill no beat sounds: the last one that does.
  return sounds(from_ordered(high)) ? from_ordered(high) : from_ordered(low);
}

float TempoMap::next_step(std::int64_t frame, float step_beats, float from_beat) const {
  const auto step = static_cast<double>(step_beats);
  const double lowest = std::ceil(static_cast<double>(from_beat) / step);
  // Step n is reached when it sounds at or after `frame`, or never sounds
  // (past the beat where a slowing ramp reaches a standstill).
  const auto reached = [&](double n) {
    const auto beat = static_cast<float>(n * step);
    return !sounds(beat) || frame_of(beat) >= frame;
  };
  // The closed form's guess, then steps of doubling length away from it
  // until the answer is bracketed, then halving: a few steps when the
  // guess is close, and few more however far off it is (a tempo of 10^18
  // bpm, a guess that is not a number).
  const double guess = std::ceil(static_cast<double>(estimated_beat(frame)) / step);
  double high = std::isfinite(guess) ? std::max(lowest, guess) : lowest;
  double low = lowest - 1.0;  // reached at no step below `lowest`
  if (reached(high)) {
    for (double span = 1.0; high - span >= lowest; span *= 2.0) {
      if (!reached(high - span)) {
        low = high - span;
        break;
      }
      high -= span;
    }
  } else {
    low = high;
    for (double span = 1.0;; span *= 2.0) {
      if (reached(low + span)) {
        high = low + span;
        break;
      }
      low += span;
    }
  }
  while (high - low > 1.0) {
    const double middle = std::floor(low + (high - low) / 2.0);
    if (middle <= low || middle >= high) break;  // steps closer than doubles can tell
    (reached(middle) ? high : low) = middle;
  }
  const auto beat = static_cast<float>(high * step);
  if (!sounds(beat)) return std::numeric_limits<float>::infinity();
  return beat;
}

const song::Tempo& TempoMap::tempo_at(float beat) const { return segment_of_beat(beat).tempo; }

float TempoMap::beats_per_second_at(float beat) const {
  const song::Tempo& t = tempo_at(beat);
  return t.bpm / 60.0f * (1.0f + (t.ratio - 1.0f) * beat / t.ramp_beats);
}

}  // namespace melodrome::live
