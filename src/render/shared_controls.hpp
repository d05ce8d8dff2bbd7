#pragma once
/// The frame controls of each sound (pitch factors, envelope levels, filter
/// and tremolo values by frame), worked out once for a whole document rather
/// than once per layer: many layers play the same few sounds, and a vibrato's
/// pitch factors cost a power of two and a sine a frame.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "src/song/profile.hpp"
#include "src/synth/frame_controls.hpp"

namespace melodrome::render {

/// Controls by sound name and profile, for at least the frames asked for.
/// Safe to use from every layer thread at once. A value at a frame does not
/// depend on how many frames were worked out, so a longer entry serves a
/// shorter request with the same values.
class SharedControls {
 public:
  using Build = std::function<std::shared_ptr<const synth::FrameControls>()>;

  /// The entry for the sound, else `build()`'s result, kept when it covers
  /// more frames than the entry it replaces. `build` runs without the lock,
  /// so layers never wait on one another's arithmetic.
  std::shared_ptr<const synth::FrameControls> get(std::string_view sound, song::Profile profile, std::uint64_t frames,
                                                  const Build& build);

 private:
  struct Entry {
    std::uint64_t frames = 0;
    std::shared_ptr<const synth::FrameControls> controls;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, song::Profile>, Entry, std::less<>> entries_;
};

}  // namespace melodrome::render
