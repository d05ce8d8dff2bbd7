#include "src/render/effects/effect_support.hpp"

#include <new>
#include <stdexcept>

#include "src/text/result.hpp"

namespace melodrome::render {

std::expected<std::vector<float>, EffectsOutOfMemory> allocate_delay_line(std::size_t count) {
  // The one place where an effect allocates: a layer several minutes long
  // asks for lines of tens of megabytes, and a refusal (or a count no vector
  // can hold) must end the render with an error rather than the program.
  try {
    return std::vector<float>(count, 0.0f);
  } catch (const std::bad_alloc&) {
    return text::fail(EffectsOutOfMemory{});
  } catch (const std::length_error&) {
    return text::fail(EffectsOutOfMemory{});
  }
}

}  // namespace melodrome::render
