#pragma once
/// The one line that shows how far an export has come, redrawn in place on
/// a terminal at most ten times a second and erased before the result line.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace melodrome::app {

class ProgressLine {
 public:
  /// Draws on `stream` (standard error), naming `output`.
  ProgressLine(std::FILE* stream, std::string output);

  /// `done` of `total` frames rendered; redraws when a tenth of a second has
  /// passed since the last drawing. Safe to call from any thread.
  void update(std::uint64_t done, std::uint64_t total);

  /// `done` frames rendered of an output whose length is not known ahead
  /// (a session), shown as seconds of audio; redrawn as `update` is.
  void update_open(std::uint64_t done);

  /// Leaves the line empty, so the next line printed starts clean.
  void erase();

 private:
  std::FILE* stream_;
  std::string output_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point drawn_{};
  void draw(const std::string& progress);

  std::size_t width_ = 0;  ///< of what is on the line now
  std::mutex mutex_;
};

}  // namespace melodrome::app
