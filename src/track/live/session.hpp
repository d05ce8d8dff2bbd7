#pragma once
/// A session: songs played one after another as their jumps, the song
/// parameters and timed commands decide, rendered a block at a time. Every
/// change happens at a frame fixed by the music or by a command (a note, a
/// jump, a quantised command, a point of the 64-frame control grid), never
/// at a block boundary, so the output is the same however it is cut. A
/// session of one song without jumps, bindings or commands gives exactly the
/// export's samples.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/song/song.hpp"
#include "src/track/live/session_error.hpp"
#include "src/track/live/session_script.hpp"
#include "src/track/player/worker_pool.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::live {

/// Frames between two points of the control grid, counted from frame 0.
inline constexpr std::uint64_t kControlGrid = 64;
/// Jumps allowed at one frame; one more is a cycle.
inline constexpr int kMaxJumpsAtOneFrame = 16;

/// Something that happened, for the trace: where (the frame, and the song
/// and its beat then) and what.
struct TraceEvent {
  std::uint64_t frame = 0;
  std::string song;       ///< empty while a bridge plays
  std::int64_t beat = 0;  ///< the whole beat sounding
  std::uint32_t beats_per_bar = 4;
  std::string what;
};

/// "<frame> <seconds>s <song> <bar>.<beat> <what>", bars and beats from 1.
std::string trace_line(const TraceEvent& event);

/// A subtitle shown from `start` up to `end` (frames).
struct Cue {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
};

/// The cues as a WebVTT file: times in milliseconds, truncated.
std::string webvtt(std::span<const Cue> cues);

struct SessionSetup {
  std::string song;                         ///< entered first, at frame 0
  std::optional<song::SongPosition> start;  ///< its entry beat or marker (beat 0 when empty)
  std::uint32_t seed = 0;
  std::vector<TimedCommand> commands;  ///< by frame, in file order
  std::function<void(const TraceEvent&)> trace;
};

class Session {
 public:
  /// Enters the first song (planning its layers on `pool`). The program and
  /// the pool must outlive the session.
  static std::expected<Session, SessionError> open(const track::SongProgram& program, SessionSetup setup,
                                                   player::WorkerPool& pool);
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  /// Writes the next frames (interleaved stereo) and tells how many: all
  /// that `out` holds, fewer only when the session has ended.
  std::expected<std::size_t, SessionError> render(std::span<float> out);
  bool ended() const;
  /// Frames written so far.
  std::uint64_t position() const;
  /// A good block length for the songs playing now.
  std::uint64_t block_frames() const;
  /// A song parameter's value now (0 when no song or command set it).
  float parameter(std::string_view name) const;
  /// The subtitles shown up to `position()`.
  std::vector<Cue> cues() const;

 private:
  struct State;
  explicit Session(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// What a session of the program must be able to find, checked before it
/// starts for the songs it can reach from `first` and from the commands: an
/// unknown jump target, via motif or via sound, or an unknown layer, is an
/// error naming the song. The warnings: a jump-at at a marker its song
/// lacks, a snapshot parameter that no song declares.
std::expected<std::vector<std::string>, SessionError> check_session(const track::SongProgram& program,
                                                                    const std::string& first,
                                                                    std::span<const TimedCommand> commands);

}  // namespace melodrome::live
