#include "src/render/level_envelope.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace melodrome::render {

std::expected<std::vector<Level>, RenderError> level_envelope(SongStream& stream, std::uint64_t window) {
  window = std::max<std::uint64_t>(window, 1);
  std::vector<Level> levels;
  // Blocks never cross a window, so each window's sums finish in one place.
  const std::uint64_t block = std::min(window, block_frames_for(stream.layer_count()));
  std::vector<float> mix(2 * block);
  float peak = 0.0f;
  double squares = 0.0;  // a sum over millions of samples: double keeps it exact enough
  std::uint64_t in_window = 0;
  // A studio tail's end moves the stream's end closer as it is found.
  while (stream.position() < stream.frames()) {
    const std::uint64_t count = std::min({block, stream.frames() - stream.position(), window - in_window});
    const std::span<float> out(mix.data(), 2 * count);
    if (auto rendered = stream.render_mix(out); !rendered) return std::unexpected(rendered.error());
    for (const float v : out) {
      peak = std::max(peak, std::fabs(v));
      squares += static_cast<double>(v) * static_cast<double>(v);
    }
    in_window += count;
    if (in_window == window || stream.position() == stream.frames()) {
      const double mean = squares / static_cast<double>(2 * in_window);
      levels.push_back({peak, static_cast<float>(std::sqrt(mean))});
      peak = 0.0f;
      squares = 0.0;
      in_window = 0;
    }
  }
  return levels;
}

}  // namespace melodrome::render
