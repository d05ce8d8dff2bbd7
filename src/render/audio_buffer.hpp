#pragma once
/// Large silent buffers for layers and mixes.

#include <cstddef>
#include <vector>

namespace melodrome::render {

/// `floats` zeros. A three-minute layer is tens of megabytes; the memory is
/// asked for in large pages where the system offers them, which spares most
/// of the page faults of first touching it.
std::vector<float> silent_buffer(std::size_t floats);

}  // namespace melodrome::render
