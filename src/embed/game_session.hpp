#pragma once
/// A session as a game plays it: at the game's output rate, rendered on the
/// caller's thread or kept ahead by a thread of its own, steered by commands
/// from the game loop, telling where the music is (songs, jumps, markers,
/// bars, beats, subtitles, stingers) at frames of the game's rate.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/embed/resampler.hpp"
#include "src/live/frame_ring.hpp"
#include "src/live/session.hpp"
#include "src/live/session_script.hpp"
#include "src/render/worker_pool.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::embed {

/// What happened, as the event kinds of the C interface number them.
enum EventKind : std::uint32_t {
  kSong = 1,
  kJump = 2,
  kMarker = 4,
  kBar = 8,
  kBeat = 16,
  kSubtitle = 32,
  kStinger = 64,
  kEnd = 128,
  kAllEvents = 255,
};

struct GameEvent {
  std::uint32_t kind = 0;
  std::uint64_t frame = 0;  ///< at the session's rate
  std::string song;
  std::int32_t bar = 1;
  std::int32_t beat = 1;
  std::string text;
  std::uint64_t engine_frame = 0;  ///< at 44100 Hz
};

struct GamePosition {
  std::uint64_t frame = 0;  ///< at the session's rate
  std::string song;
  std::int32_t bar = 1;
  std::int32_t beat = 1;
  float bpm = 0.0f;
  bool ended = false;
};

struct GameOptions {
  std::string song;
  std::optional<std::string> start;
  std::uint32_t seed = 0;
  std::uint32_t rate = 44100;
  std::uint32_t events = 0;
  std::uint32_t threads = 0;
  std::uint32_t ahead_frames = 0;
  std::optional<song::Profile> profile;  ///< over the document's own
  std::optional<std::string> script;     ///< a session script's text
  bool seed_given = false;               ///< `seed` holds over the script's
  std::function<void(const std::string&)> trace;
};

/// Why a session did not open: its start or its script was refused, or the machine failed it.
struct OpenFailure {
  enum class Kind { Session, Script, Machine };
  Kind kind = Kind::Session;
  std::string message;
};

class GameSession {
 public:
  /// Opens the session (the program must outlive it); with `ahead_frames`,
  /// renders them and starts the thread that keeps them ahead.
  static std::expected<std::unique_ptr<GameSession>, OpenFailure> open(const track::SongProgram& program,
                                                                       const GameOptions& options);
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;
  ~GameSession();

  /// The next frames on the caller's thread (without `ahead_frames`).
  std::size_t render(std::span<float> out);
  /// Copies frames rendered ahead: atomics and copies only.
  std::size_t read(std::span<float> out) noexcept;
  /// Reads a command and hands it to the rendering side, which stamps it
  /// with the first frame it has not rendered; the reason when it does not read.
  std::expected<void, std::string> command(std::string_view text);
  std::optional<GameEvent> poll();
  GamePosition position() const;
  float parameter(std::string_view name) const;
  /// The session as a script: its seed, first song and start, and the
  /// commands it applied or will apply, each at the engine frame it was
  /// stamped with.
  std::string log() const;
  /// The subtitles shown so far, as WebVTT.
  std::string subtitles() const;
  std::uint64_t dropouts() const { return ring_ ? ring_->dropouts() : 0; }
  bool ahead() const { return ring_ != nullptr; }

 private:
  GameSession(const track::SongProgram& program, const GameOptions& options);

  /// Engine frames (44100 Hz) into `out`, stopping at every beat and marker
  /// when those are asked for; fewer only at the end.
  std::size_t render_engine(std::span<float> out);
  /// The next block at the session's rate appended to `produced_`; false at the end.
  bool produce();
  /// Takes the commands that arrived, stamped with the first frame not rendered.
  void take_commands(bool wait);
  /// Hands what the rendering side learnt to the other threads.
  void publish(bool wait, std::uint64_t out_frame);
  void on_trace(const live::TraceEvent& event);
  void watch_grid();
  std::size_t frames_to_next_point() const;
  void add_event(std::uint32_t kind, std::uint64_t engine_frame, std::string song, std::int64_t beat,
                 std::uint32_t beats_per_bar, std::string text);
  void run(std::stop_token stop);

  const track::SongProgram& program_;
  GameOptions options_;
  live::Script header_;   ///< the seed, first song and start the session chose, for its log
  bool probing_ = false;  ///< bars, beats or markers asked for
  render::WorkerPool pool_;
  std::optional<live::Session> session_;
  std::optional<Resampler> resampler_;
  bool ended_ = false;    ///< the engine has given its last frame
  bool flushed_ = false;  ///< and the resampler its last

  // The rendering side's own.
  std::vector<float> engine_block_;
  std::vector<float> produced_;   ///< frames at the session's rate not yet handed out
  std::size_t produced_at_ = 0;   ///< floats of `produced_` already handed out
  std::uint64_t out_frames_ = 0;  ///< handed out (render) or written to the ring
  std::vector<GameEvent> new_events_;
  std::uint64_t instance_ = 0;  ///< songs entered so far
  std::uint64_t watched_instance_ = 0;
  std::int64_t watched_beat_ = -1;
  std::string watched_marker_;
  bool at_entry_ = false;  ///< the step rendered last ended where a song may be entered
  std::vector<live::TimedCommand> taken_;

  // Shared with the other threads, under `mutex_`.
  mutable std::mutex mutex_;
  std::vector<live::TimedCommand> inbox_;
  std::deque<GameEvent> events_;
  struct Published {
    std::uint64_t frame;  ///< at the session's rate
    GamePosition position;
    std::vector<std::pair<std::string, float>> parameters;
  };
  std::deque<Published> published_;      ///< by frame; never empty after open
  std::vector<live::TimedCommand> log_;  ///< the session's commands as last published
  std::vector<live::Cue> cues_;          ///< the subtitles as last published

  std::unique_ptr<live::FrameRing> ring_;
  std::atomic<bool> thread_failed_{false};  ///< the thread rendering ahead failed
  std::jthread thread_;
};

}  // namespace melodrome::embed
