/*
 * Shows an export's progress on one line of a stream, redrawn in place. update and update_open
 * turn the count into text and pass it to draw. Under the mutex, draw redraws at most every 100 ms
 * and records in width_ how wide the line is. erase blanks those characters and sets width_ to 0,
 * so the next draw is shown at once.
 */
#include "app/common/progress_line.hpp"

#include <fmt/format.h>

#include "src/song/frames.hpp"

namespace melodrome::app {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream, std::string output)
    : stream_(stream), output_(std::move(output)), started_(std::chrono::steady_clock::now()) {}

void ProgressLine::update(std::uint64_t done, std::uint64_t total) {
  // A zero total counts as finished rather than dividing by zero; integer division rounds down, so
  // 37 of 200 shows "18%".
  const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
  draw(fmt::format("{}%", percent));
}

void ProgressLine::update_open(std::uint64_t done) {
  // Frames divided by the sample rate give seconds of audio, shown with one decimal.
  draw(fmt::format("{:.1f} s", static_cast<double>(done) / song::kSampleRate));
}

void ProgressLine::draw(const std::string& progress) {
  const std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // A width of 0 means nothing is on the line, so the first drawing, and the first after erase,
  // skip the time limit.
  if (width_ > 0 && now - drawn_ < kRedraw) return;
  drawn_ = now;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
  // The elapsed time is whole minutes and two-digit seconds: 125 seconds reads "2:05".
  const std::string text = fmt::format("Rendering {}: {} ({}:{:02})", output_, progress, seconds / 60, seconds % 60);
  // Spaces cover whatever longer text stood on the line before.
  const std::size_t cover = width_ > text.size() ? width_ - text.size() : 0;
  fmt::print(stream_, "\r{}{:{}}", text, "", cover);
  std::fflush(stream_);
  width_ = text.size();
}

void ProgressLine::erase() {
  const std::lock_guard lock(mutex_);
  if (width_ == 0) return;
  fmt::print(stream_, "\r{:{}}\r", "", width_);
  std::fflush(stream_);
  width_ = 0;
}

}  // namespace melodrome::app
