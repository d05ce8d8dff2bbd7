#include "src/render/audio_buffer.hpp"

#include "src/text/platform.hpp"

namespace melodrome::render {

std::vector<float> silent_buffer(std::size_t floats) {
  std::vector<float> buffer;
  buffer.reserve(floats);
  // A hint for a large buffer; a refusal changes nothing but speed.
  text::advise_large_pages(buffer.data(), floats * sizeof(float));
  buffer.resize(floats, 0.0f);
  return buffer;
}

}  // namespace melodrome::render
