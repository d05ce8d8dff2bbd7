#pragma once
/// The frames between the engine and the audio device: one thread (the
/// engine) writes stereo frames ahead of time, one thread (the device's
/// callback) takes them. Neither waits for the other: the ring holds no lock,
/// and taking frames never allocates, so the callback can run on a thread the
/// sound system schedules in real time.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace melodrome::live {

class FrameRing {
 public:
  /// Room for at least `frames` stereo frames.
  explicit FrameRing(std::size_t frames) : data_(2 * std::bit_ceil(std::max<std::size_t>(frames, 2))) {
    mask_ = data_.size() / 2 - 1;
  }

  // The engine's side.

  /// Frames that fit now.
  std::size_t free_frames() const { return capacity() - static_cast<std::size_t>(written() - played()); }
  std::size_t capacity() const { return mask_ + 1; }
  /// Frames written so far.
  std::uint64_t written() const { return write_.load(std::memory_order_relaxed); }
  /// Appends interleaved frames; at most `free_frames()` of them.
  void write(std::span<const float> frames) {
    const std::uint64_t at = written();
    const std::size_t count = frames.size() / 2;
    for_each_run(at, count, [&](std::size_t slot, std::size_t done, std::size_t run) {
      std::copy_n(frames.begin() + static_cast<std::ptrdiff_t>(2 * done), 2 * run,
                  data_.begin() + static_cast<std::ptrdiff_t>(2 * slot));
    });
    write_.store(at + count, std::memory_order_release);
  }
  /// The frames in [from, to), which the device has already taken and the
  /// engine has not written over yet: read them before the next `write`.
  /// At most two runs, where the ring wraps.
  std::array<std::span<const float>, 2> taken(std::uint64_t from, std::uint64_t to) const {
    const std::size_t slot = static_cast<std::size_t>(from & mask_);
    const std::size_t count = static_cast<std::size_t>(to - from);
    const std::size_t first = std::min(count, capacity() - slot);
    const std::span<const float> all(data_);
    return {all.subspan(2 * slot, 2 * first), all.subspan(0, 2 * (count - first))};
  }
  /// No more frames will come: running dry from now on is the end, not a dropout.
  void finish() { finished_.store(true, std::memory_order_release); }
  /// Everything written has been taken after `finish`.
  bool drained() const { return finished_.load(std::memory_order_acquire) && played() == written(); }

  // Both sides.

  /// Frames the device has taken so far.
  std::uint64_t played() const { return read_.load(std::memory_order_acquire); }
  /// Dropouts so far: times the device asked for more than the ring held.
  std::uint64_t dropouts() const { return dropouts_.load(std::memory_order_relaxed); }
  /// The most frames the device has asked for at once.
  std::size_t largest_request() const { return largest_request_.load(std::memory_order_relaxed); }
  /// How many times the device has asked for frames: its heartbeat.
  std::uint64_t requests() const { return requests_.load(std::memory_order_relaxed); }
  void pause(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
  bool paused() const { return paused_.load(std::memory_order_relaxed); }

  // The device's side.

  /// Fills `out` (interleaved stereo) with the next frames, and with silence
  /// where the ring holds too few (a dropout, counted) or while paused. Only
  /// atomics and copies: safe in a real-time callback.
  void pull(std::span<float> out) noexcept {
    const std::size_t wanted = out.size() / 2;
    requests_.fetch_add(1, std::memory_order_relaxed);
    if (wanted > largest_request_.load(std::memory_order_relaxed)) {
      largest_request_.store(wanted, std::memory_order_relaxed);
    }
    std::size_t taken = 0;
    if (!paused()) {
      const std::uint64_t at = read_.load(std::memory_order_relaxed);
      const std::uint64_t held = write_.load(std::memory_order_acquire) - at;
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(held, wanted));
      for_each_run(at, count, [&](std::size_t slot, std::size_t done, std::size_t run) {
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(2 * slot), 2 * run,
                    out.begin() + static_cast<std::ptrdiff_t>(2 * done));
      });
      taken = count;
      read_.store(at + count, std::memory_order_release);
      if (count < wanted && !finished_.load(std::memory_order_acquire)) {
        dropouts_.fetch_add(1, std::memory_order_relaxed);
      }
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(2 * taken), out.end(), 0.0f);
  }

 private:
  /// `count` frames from frame `at` as runs that do not cross the ring's end:
  /// `f(slot, frames before the run, frames in the run)`.
  template <class F>
  void for_each_run(std::uint64_t at, std::size_t count, F f) const {
    for (std::size_t done = 0; done < count;) {
      const std::size_t slot = static_cast<std::size_t>((at + done) & mask_);
      const std::size_t run = std::min(count - done, capacity() - slot);
      f(slot, done, run);
      done += run;
    }
  }

  std::vector<float> data_;
  std::size_t mask_ = 0;
  alignas(64) std::atomic<std::uint64_t> write_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
  alignas(64) std::atomic<std::uint64_t> dropouts_{0};
  std::atomic<std::size_t> largest_request_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace melodrome::live
