#pragma once
// What the MP3 tests look for in an encoded file.

#include <vector>

namespace melodrome::exporter {

/// Whether the file starts with an MPEG audio frame's sync word.
inline bool has_frame_sync(const std::vector<unsigned char>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

}  // namespace melodrome::exporter
