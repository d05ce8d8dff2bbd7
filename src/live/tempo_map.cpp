#include "src/live/tempo_map.hpp"

#include <algorithm>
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

float TempoMap::beat_at(std::int64_t frame) const {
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

float TempoMap::next_step(std::int64_t frame, float step_beats, float from_beat) const {
  const auto step = static_cast<double>(step_beats);
  const double lowest = std::ceil(static_cast<double>(from_beat) / step);
  double k = std::max(lowest, std::ceil(static_cast<double>(beat_at(frame)) / step));
  const auto at = [&](double n) { return frame_of(static_cast<float>(n * step)); };
  while (k > lowest && at(k - 1) >= frame) --k;
  // Past the beat where a slowing ramp reaches a standstill no beat sounds
  // (its seconds are not a number): there is no next step.
  const auto sounds = [&](double n) {
    const auto beat = static_cast<float>(n * step);
    return std::isfinite(tempo_at(beat).seconds_at(beat));
  };
  while (at(k) < frame) {
    if (!sounds(k + 1)) return std::numeric_limits<float>::infinity();
    ++k;
  }
  if (!sounds(k)) return std::numeric_limits<float>::infinity();
  return static_cast<float>(k * step);
}

const song::Tempo& TempoMap::tempo_at(float beat) const { return segment_of_beat(beat).tempo; }

float TempoMap::beats_per_second_at(float beat) const {
  const song::Tempo& t = tempo_at(beat);
  return t.bpm / 60.0f * (1.0f + (t.ratio - 1.0f) * beat / t.ramp_beats);
}

}  // namespace melodrome::live
