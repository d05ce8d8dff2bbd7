#include "src/render/effects/effect_support.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "src/text/result.hpp"

namespace melodrome::render {

namespace {

std::size_t to_size(std::uint64_t count) {
  return count < std::numeric_limits<std::size_t>::max() ? static_cast<std::size_t>(count)
                                                         : std::numeric_limits<std::size_t>::max();
}

}  // namespace

std::expected<DelayLine, EffectsOutOfMemory> DelayLine::make(std::uint64_t length, std::uint64_t reserved) {
  // An effect's only allocation: a layer several minutes long asks for lines
  // of tens of megabytes, and a refusal (or a count no vector can hold) must
  // end the render with an error rather than the program.
  DelayLine line;
  line.length_ = to_size(length);
  try {
    line.values_.reserve(std::min(line.length_, to_size(reserved)));
  } catch (const std::bad_alloc&) {
    return text::fail(EffectsOutOfMemory{});
  } catch (const std::length_error&) {
    return text::fail(EffectsOutOfMemory{});
  }
  return line;
}

void DelayLine::grow(std::size_t count) {
  const std::size_t size = values_.size();
  const std::size_t wanted = count < length_ - size ? size + count : length_;
  if (wanted > values_.capacity()) {
    // Doubling keeps a long growth to a few copies; never past the whole line.
    const std::size_t doubled = values_.capacity() < length_ / 2 ? 2 * values_.capacity() : length_;
    try {
      values_.reserve(std::max(wanted, doubled));
    } catch (const std::length_error&) {
      throw std::bad_alloc();
    }
  }
  values_.resize(wanted, 0.0f);
}

}  // namespace melodrome::render
