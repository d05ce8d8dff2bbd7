#pragma once
/// A session: songs played one after another as their jumps, the song
/// parameters and timed commands decide, rendered a block at a time. Every
/// change happens at a frame fixed by the music or by a command (a note, a
/// jump, a quantised command, a point of the 64-frame control grid), never
/// at a block boundary, so the output is the same however it is cut. A
/// session of one song without jumps, bindings or commands gives exactly the
/// export's samples. A session is used from one thread: the one rendering
/// also adds commands, reloads and reads the status.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/song/song.hpp"
#include "src/live/session_error.hpp"
#include "src/live/session_script.hpp"
#include "src/render/worker_pool.hpp"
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

/// What the session is at `position()`, for a player's status line.
struct Status {
  std::uint64_t frame = 0;  ///< position()
  std::string song;         ///< empty while a bridge plays
  /// The song's beat, fractional (the bridge's own beat, from 0, while one
  /// plays); bars of `beats_per_bar` counted from beat 0.
  float beat = 0.0f;
  std::uint32_t beats_per_bar = 4;
  float bpm = 0.0f;    ///< the tempo there
  std::string marker;  ///< the last marker passed since the song was entered; empty if none
  /// Quantised commands waiting for their frame, as `command_text` writes
  /// them, in the order they will apply.
  std::vector<std::string> pending;
  /// Parameters whose value differs from the current song's default (or, for
  /// a parameter it does not declare, from the first song's that does; one
  /// that no song declares is always listed), by name.
  std::vector<std::pair<std::string, float>> changed;
  std::string subtitle;  ///< shown now
  bool ended = false;
};

/// A parameter's value as the status line shows it: at most two decimals,
/// without trailing zeros ("0.82", "126", "0").
std::string status_value(float value);

struct SessionSetup {
  std::string song;                         ///< entered first, at frame 0
  std::optional<song::SongPosition> start;  ///< its entry beat or marker (beat 0 when empty)
  std::uint32_t seed = 0;
  std::vector<TimedCommand> commands;  ///< by frame, in file order
  std::function<void(const TraceEvent&)> trace;
  /// How the session sounds, over the first program's own profile; kept for
  /// the whole session, through reloads.
  std::optional<song::Profile> profile;
};

class Session {
 public:
  /// Enters the first song (planning its layers on `pool`). The program and
  /// the pool must outlive the session.
  static std::expected<Session, SessionError> open(const track::SongProgram& program, SessionSetup setup,
                                                   render::WorkerPool& pool);
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  /// Writes the next frames (interleaved stereo) and tells how many: all
  /// that `out` holds, fewer only when the session has ended.
  std::expected<std::size_t, SessionError> render(std::span<float> out);
  bool ended() const;
  /// Frames rendered so far: written, but in the studio profile its limiter
  /// holds the last `render::TruePeakLimiter::kDelay` of them back (output
  /// frame n is still rendered frame n, only written later).
  std::uint64_t position() const;
  /// The first frame after position() at which a song may be entered or
  /// left (a command, a jump, a bridge's end, new content); UINT64_MAX when
  /// none is due. Songs change only at such frames.
  std::uint64_t next_entry() const;
  /// A good block length for the songs playing now.
  std::uint64_t block_frames() const;
  /// A song parameter's value now (0 when no song or command set it).
  float parameter(std::string_view name) const;
  /// Every value in the parameter store, by name.
  std::vector<std::pair<std::string, float>> parameters() const;
  /// The song, beat, tempo, marker, waiting commands, changed parameters and
  /// subtitle at `position()`.
  Status status() const;

  /// A command arriving while the session runs, at `command.frame`, which
  /// must not be before `position()` (a live player stamps it with
  /// `position()`). It applies exactly as if it had been among the setup's
  /// commands from the start, after those of the same frame received
  /// earlier, so `commands()` rendered offline gives the same samples. After
  /// a stop or the session's end it has no effect and is not kept.
  std::expected<void, SessionError> add_command(TimedCommand command);
  /// Every command the session received and will apply or has applied (the
  /// setup's and those added), by frame, in the order they apply: what a
  /// player writes as its log.
  const std::vector<TimedCommand>& commands() const;

  /// Continues with the content of `program` from the next bar line
  /// at or after `position()` of the song playing: there the song is left as
  /// a jump leaves it, and the song of the same name in `program` is entered
  /// at that bar's beat (its notes sounding there are left out: the old
  /// content's notes ring on), with its new tempo unless the jump that
  /// entered it chose one, keeping the parameters and the play count. Every
  /// song, motif and sound met from then on comes from `program`; a song
  /// entered before that bar (a jump taken meanwhile) already comes from it
  /// when `program` has it. While a bridge plays, the song it leads to is
  /// entered from `program` when the bridge ends. A program without the
  /// song playing (or one that fails the session's checks from it) is
  /// refused at once and the session plays on unchanged; after a stop or
  /// the end a reload has no effect. A second reload before the bar replaces
  /// the first. The session keeps `program` only while a song, bridge or
  /// note sounding, or new content waiting, needs it.
  std::expected<void, SessionError> reload(std::shared_ptr<const track::SongProgram> program);

  /// The commands refused since the last call, each as a `CommandRefused`:
  /// at its frame the document playing lacked a motif, sound or song it
  /// names (new content waiting for its bar line is not playing yet). The
  /// session plays on without them, and they are not among `commands()`.
  std::vector<SessionError> take_refused();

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
/// lacks, a snapshot parameter that no song declares, and a song that
/// repeats for ever in a session nothing stops (`person_stops`: someone
/// playing it live can). With `endless`, such songs are listed there, in
/// name order, instead of warned of.
std::expected<std::vector<std::string>, SessionError> check_session(const track::SongProgram& program,
                                                                    const std::string& first,
                                                                    std::span<const TimedCommand> commands,
                                                                    bool person_stops = false,
                                                                    std::vector<std::string>* endless = nullptr);

}  // namespace melodrome::live
