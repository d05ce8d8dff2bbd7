#include "src/render/shared_controls.hpp"

#include <algorithm>

namespace melodrome::render {

std::shared_ptr<const synth::FrameControls> SharedControls::get(std::string_view sound, song::Profile profile,
                                                                std::uint64_t frames, const Build& build) {
  // Beyond this the controls keep no more frames, so any entry that long serves.
  frames = std::min(frames, synth::FrameControls::kMaxFrames);
  std::pair<std::string, song::Profile> key{std::string(sound), profile};
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end() && found->second.frames >= frames) {
      return found->second.controls;
    }
  }
  auto built = build();
  const std::lock_guard lock(mutex_);
  Entry& entry = entries_[std::move(key)];
  if (entry.frames >= frames) return entry.controls;  // another layer built as many meanwhile
  entry = {frames, built};
  return built;
}

}  // namespace melodrome::render
