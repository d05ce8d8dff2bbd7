#pragma once
/// A session heard as it plays: an engine thread renders it a block at a
/// time into a `FrameRing` a little ahead of the device, takes the player's
/// commands (each stamped with the first frame it had not rendered when the
/// command arrived), and keeps what the status line shows. The log of the
/// commands, rendered offline, gives the same samples the device was sent.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/export/wav_writer.hpp"
#include "src/live/frame_ring.hpp"
#include "src/live/session.hpp"

namespace melodrome::live {

/// What is heard now.
struct EngineStatus {
  Status session;           ///< of the last block the device has begun to play
  std::uint64_t frame = 0;  ///< frames the device has taken
  std::uint64_t dropouts = 0;
  bool paused = false;
};

class Engine {
 public:
  /// Frames the engine renders at a time.
  static constexpr std::size_t kBlockFrames = 256;

  /// Opens the session, renders its first frames into `ring` and starts the
  /// engine thread; the device may start taking frames then. With `record`,
  /// the frames the device takes are also written there as a WAV file. The
  /// program, ring and pool must outlive the player.
  static std::expected<std::unique_ptr<Engine>, std::string> start(const track::SongProgram& program,
                                                                   SessionSetup setup, FrameRing& ring,
                                                                   render::WorkerPool& pool,
                                                                   const std::optional<std::filesystem::path>& record);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  /// A command from the person playing; safe from any thread.
  void command(Command command, Quantise at);
  /// Plays `program` from the next bar on (its song of the same name at the
  /// same beat), keeping it while the session needs it. What went wrong
  /// shows as the status's `problem`.
  void reload(std::shared_ptr<const track::SongProgram> program);
  EngineStatus status() const;
  /// Every parameter's value, by name, as the status's frame has them.
  std::vector<std::pair<std::string, float>> parameters() const;
  void pause(bool paused) { ring_.pause(paused); }
  /// The session has ended and the device has taken every frame, or the engine failed.
  bool finished() const;
  /// Stops the engine (after the device has stopped taking frames) and
  /// closes the recording. What went wrong, if anything.
  std::optional<std::string> stop();
  /// The commands as the session applied them, for the log; after `stop`.
  /// After a quit before the end, those heard and a stop where it stopped.
  std::vector<TimedCommand> commands() const;
  /// The subtitles shown; after `stop`.
  std::vector<Cue> cues() const { return session_.cues(); }
  /// A problem that did not stop playing (a reload that failed), shown until the next reload.
  std::optional<std::string> problem() const;
  /// The commands the session refused since the last call, as messages;
  /// the music played on without them.
  std::vector<std::string> take_refused();

 private:
  Engine(Session session, FrameRing& ring);
  /// The engine thread: `play` with whatever it throws turned into the failure.
  void run(std::stop_token stop);
  /// Applies arriving commands and reloads and keeps the ring filled ahead
  /// of the device until the session has ended and been taken, or a stop.
  void play(std::stop_token stop);
  /// Keeps the first reason the engine failed for.
  void fail(std::string reason);
  void publish();
  bool record_taken();
  std::uint64_t ahead() const;

  Session session_;
  FrameRing& ring_;
  std::optional<exporter::WavFile> record_;
  std::uint64_t recorded_ = 0;
  std::optional<std::uint64_t> quit_at_;  ///< the frame the device stopped at, before the end

  struct Arrival {
    std::optional<TimedCommand> command;
    std::shared_ptr<const track::SongProgram> program;
  };
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<Arrival> inbox_;
  struct Published {
    std::uint64_t frame = 0;
    Status status;
    std::vector<std::pair<std::string, float>> parameters;
  };
  std::deque<Published> statuses_;  ///< by frame; never empty
  /// The newest of `statuses_` the device has reached; with `mutex_` held.
  const Published& reached() const;
  std::optional<std::string> failure_;
  std::string out_of_memory_;  ///< the failure when memory runs out, made while it could be
  std::optional<std::string> problem_;
  std::vector<std::string> refused_;
  bool finished_ = false;
  std::jthread engine_;
};

}  // namespace melodrome::live
