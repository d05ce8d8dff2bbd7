// Compares a WAV file the renderer wrote on another system with the one it
// wrote here: the header (everything before the samples) and the length must
// be the same bytes; the 32-bit float samples may differ by at most the
// tolerance (0: the same samples). Prints one line of figures, how many
// samples differ and by how much, and exits 1 when the files do not agree,
// 2 when one cannot be read.
//   wav_compare <tolerance> <expected.wav> <actual.wav>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace {

using melodrome::test_files::little_endian;
using melodrome::test_files::read_bytes;

/// Where the samples start: just after the "data" chunk's size; 0 when the
/// file holds no data chunk.
std::size_t samples_start(const std::vector<unsigned char>& b) {
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::size_t body = at + 8;
    if (std::memcmp(&b[at], "data", 4) == 0) return body;
    at = body + little_endian(b, at + 4) + little_endian(b, at + 4) % 2;
  }
  return 0;
}

float sample_at(const std::vector<unsigned char>& b, std::size_t at) {
  return std::bit_cast<float>(little_endian(b, at));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: wav_compare <tolerance> <expected.wav> <actual.wav>\n");
    return 2;
  }
  double tolerance = 0.0;
  const std::string tolerance_text = argv[1];
  if (std::from_chars(tolerance_text.data(), tolerance_text.data() + tolerance_text.size(), tolerance).ec !=
      std::errc{}) {
    std::fprintf(stderr, "wav_compare: not a tolerance: %s\n", argv[1]);
    return 2;
  }
  const auto expected = read_bytes(argv[2]);
  const auto actual = read_bytes(argv[3]);
  const std::size_t start = samples_start(expected);
  if (start == 0) {
    std::fprintf(stderr, "wav_compare: no samples in %s\n", argv[2]);
    return 2;
  }
  if (actual.size() != expected.size() || samples_start(actual) != start ||
      std::memcmp(actual.data(), expected.data(), start) != 0) {
    std::printf("%zu bytes against %zu: the length or the header differs\n", actual.size(), expected.size());
    return 1;
  }

  double largest = 0.0;
  std::size_t differ = 0, above = 0;
  const std::size_t samples = (expected.size() - start) / 4;
  for (std::size_t i = 0; i < samples; ++i) {
    const std::size_t at = start + 4 * i;
    if (std::memcmp(&expected[at], &actual[at], 4) == 0) continue;
    ++differ;
    // A NaN on one side only is as far off as anything can be.
    const double gap = std::fabs(double(sample_at(expected, at)) - double(sample_at(actual, at)));
    const double distance = std::isnan(gap) ? std::numeric_limits<double>::infinity() : gap;
    if (distance > largest) largest = distance;
    if (distance > tolerance) ++above;
  }
  std::printf("%zu samples, %zu differ, %zu by more than %g, the largest difference %.3g\n", samples, differ,
              above, tolerance, largest);
  return above == 0 ? 0 : 1;
}
