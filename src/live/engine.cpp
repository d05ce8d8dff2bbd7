#include "src/live/engine.hpp"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "src/export/export_error.hpp"
#include "src/render/render_error.hpp"
#include "src/text/platform.hpp"

namespace melodrome::live {

namespace {

/// Frames the engine keeps ready ahead of the device, at least: enough for
/// the engine thread, which runs ahead of ordinary threads where the system
/// lets it, to be late by ten milliseconds, and little enough that a
/// typed command is heard within 40 ms of a device that asks for 256 frames
/// at a time. A device that asks for more at once gets what it asks and two
/// blocks more.
constexpr std::uint64_t kLeastAhead = 768;
/// How long the engine sleeps when the ring is full enough.
constexpr auto kIdle = std::chrono::milliseconds(2);

}  // namespace

Engine::Engine(Session session, FrameRing& ring)
    : session_(std::move(session)), ring_(ring), out_of_memory_(render::message(render::SongOutOfMemory{})) {}

std::expected<std::unique_ptr<Engine>, std::string> Engine::start(const track::SongProgram& program, SessionSetup setup,
                                                                  FrameRing& ring, render::WorkerPool& pool,
                                                                  const std::optional<std::filesystem::path>& record) {
  auto session = Session::open(program, std::move(setup), pool);
  if (!session) return std::unexpected(message(session.error()));
  std::unique_ptr<Engine> player(new Engine(std::move(*session), ring));
  if (record) {
    auto file = exporter::WavFile::create_growing(*record);
    if (!file) return std::unexpected(exporter::message(file.error()));
    player->record_.emplace(std::move(*file));
  }
  player->publish();
  // The device starts on frames that are already there.
  std::vector<float> block(2 * kBlockFrames);
  while (!player->session_.ended() && ring.written() < player->ahead()) {
    auto made = player->session_.render(block);
    if (!made) return std::unexpected(message(made.error()));
    ring.write(std::span<const float>(block).first(2 * *made));
    player->publish();
  }
  player->engine_ = std::jthread([raw = player.get()](std::stop_token stop) { raw->run(stop); });
  return player;
}

Engine::~Engine() { stop(); }

std::uint64_t Engine::ahead() const {
  const std::uint64_t wanted = std::max<std::uint64_t>(kLeastAhead, ring_.largest_request() + 2 * kBlockFrames);
  return std::min<std::uint64_t>(wanted, ring_.capacity());
}

void Engine::command(Command command, Quantise at) {
  {
    std::scoped_lock lock(mutex_);
    inbox_.push_back(Arrival{TimedCommand{0, std::move(command), std::move(at)}, nullptr});
  }
  wake_.notify_one();
}

void Engine::reload(std::shared_ptr<const track::SongProgram> program) {
  {
    std::scoped_lock lock(mutex_);
    inbox_.push_back(Arrival{std::nullopt, std::move(program)});
  }
  wake_.notify_one();
}

void Engine::publish() {
  Published published{session_.position(), session_.status(), session_.parameters()};
  std::vector<SessionError> refused = session_.take_refused();
  const std::uint64_t played = ring_.played();
  std::scoped_lock lock(mutex_);
  for (const SessionError& error : refused) refused_.push_back(message(error));
  statuses_.push_back(std::move(published));
  // Keep the newest status the device has reached, and those still ahead of it.
  while (statuses_.size() > 1 && statuses_[1].frame <= played) statuses_.pop_front();
}

EngineStatus Engine::status() const {
  EngineStatus status;
  status.frame = ring_.played();
  status.dropouts = ring_.dropouts();
  status.paused = ring_.paused();
  std::scoped_lock lock(mutex_);
  status.session = reached().status;
  return status;
}

std::vector<std::pair<std::string, float>> Engine::parameters() const {
  std::scoped_lock lock(mutex_);
  return reached().parameters;
}

const Engine::Published& Engine::reached() const {
  const std::uint64_t played = ring_.played();
  std::size_t i = 0;
  while (i + 1 < statuses_.size() && statuses_[i + 1].frame <= played) ++i;
  return statuses_[i];
}

bool Engine::finished() const {
  std::scoped_lock lock(mutex_);
  return finished_;
}

std::optional<std::string> Engine::problem() const {
  std::scoped_lock lock(mutex_);
  return problem_;
}

std::vector<std::string> Engine::take_refused() {
  std::scoped_lock lock(mutex_);
  return std::exchange(refused_, {});
}

bool Engine::record_taken() {
  if (!record_) return true;
  const std::uint64_t played = ring_.played();
  for (const std::span<const float> run : ring_.taken(recorded_, played)) {
    if (run.empty()) continue;
    if (auto written = record_->write(run); !written) {
      std::scoped_lock lock(mutex_);
      failure_ = exporter::message(written.error());
      return false;
    }
  }
  recorded_ = played;
  return true;
}

void Engine::run(std::stop_token stop) {
  // Nothing may leave the engine thread: what it throws (memory running out
  // while commands, reloads or statuses are kept) ends the session with its
  // reason, as a failed render does, and the device is stopped in order.
  // The reason made at the start needs no memory when it has run out.
  const auto out_of_memory = [&] {
    std::scoped_lock lock(mutex_);
    if (!failure_) failure_ = std::move(out_of_memory_);
  };
  text::request_realtime_priority();
  try {
    play(stop);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (const std::exception& e) {
    try {
      fail(e.what());
    } catch (const std::bad_alloc&) {
      out_of_memory();
    }
  }
  std::scoped_lock lock(mutex_);
  finished_ = true;
}

void Engine::fail(std::string reason) {
  std::scoped_lock lock(mutex_);
  if (!failure_) failure_ = std::move(reason);
}

void Engine::play(std::stop_token stop) {
  std::vector<float> block(2 * kBlockFrames);
  while (!stop.stop_requested()) {
    std::vector<Arrival> arrived;
    {
      std::scoped_lock lock(mutex_);
      arrived.swap(inbox_);
    }
    bool failed = false;
    for (Arrival& arrival : arrived) {
      if (arrival.command) {
        arrival.command->frame = session_.position();
        if (auto added = session_.add_command(*arrival.command); !added) {
          fail(message(added.error()));
          failed = true;
          break;
        }
      } else if (auto reloaded = session_.reload(std::move(arrival.program)); !reloaded) {
        std::scoped_lock lock(mutex_);
        problem_ = message(reloaded.error());
      } else {
        std::scoped_lock lock(mutex_);
        problem_.reset();
      }
    }
    // Written before new frames can take their place in the ring.
    if (failed || !record_taken()) break;
    if (session_.ended()) {
      ring_.finish();
      if (ring_.drained()) break;
    } else if (const std::uint64_t held = ring_.written() - ring_.played(); held + kBlockFrames <= ahead()) {
      auto made = session_.render(block);
      if (!made) {
        fail(message(made.error()));
        break;
      }
      ring_.write(std::span<const float>(block).first(2 * *made));
      publish();
      continue;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, kIdle, [&] { return !inbox_.empty(); });
  }
}

std::optional<std::string> Engine::stop() {
  if (engine_.joinable()) {
    engine_.request_stop();
    engine_.join();
    // What the device took after the engine's last look.
    record_taken();
    if (!session_.ended() || ring_.played() < ring_.written()) quit_at_ = ring_.played();
    if (record_ && !failure_) {
      if (auto done = record_->finish(); !done) failure_ = exporter::message(done.error());
    }
    record_.reset();
  }
  std::scoped_lock lock(mutex_);
  return failure_;
}

std::vector<TimedCommand> Engine::commands() const {
  std::vector<TimedCommand> commands = session_.commands();
  if (!quit_at_) return commands;
  // Quit before the end: what was heard, then a stop where it stopped.
  std::erase_if(commands, [&](const TimedCommand& command) { return command.frame >= *quit_at_; });
  commands.push_back(TimedCommand{*quit_at_, StopCommand{}, Quantise{}});
  return commands;
}

}  // namespace melodrome::live
