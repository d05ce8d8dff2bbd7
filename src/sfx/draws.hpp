#pragma once
/// What the generators share: the seeded draws, the numbers they write and
/// the blocks of the document they gather.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/writer/writer.hpp"

namespace melodrome::sfx {

/// SplitMix64: small, fast and the same on every machine.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  /// A whole number from `low` to `high`, both included.
  std::int64_t whole(std::int64_t low, std::int64_t high) {
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<std::int64_t>(next() % span);
  }

  /// A value from `low` to `high` in whole thousandths, so that it is
  /// written back exactly as drawn.
  float between(double low, double high) {
    return thousandths(whole(std::llround(low * 1000.0), std::llround(high * 1000.0)));
  }

  /// A frequency in whole hertz.
  float hertz(std::int64_t low, std::int64_t high) { return static_cast<float>(whole(low, high)); }

  bool chance(int percent) { return whole(0, 99) < percent; }

  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& choices) {
    return choices[static_cast<std::size_t>(whole(0, static_cast<std::int64_t>(N) - 1))];
  }

  static float thousandths(std::int64_t count) { return static_cast<float>(count) / 1000.0f; }

 private:
  std::uint64_t state_;
};

/// `value` rounded to whole thousandths, for values computed from draws.
inline float rounded(float value) { return Draws::thousandths(std::llround(static_cast<double>(value) * 1000.0)); }

inline std::string num(float value) { return writer::float_text(value); }

/// The blocks of one variation, gathered per section.
struct Blocks {
  std::string songs;
  std::string layers;
  std::string sounds;
  std::string waves;
};

inline void add_song(Blocks& out, const std::string& name, std::uint32_t seed, float length,
                     const std::vector<std::string>& layers, bool ambience) {
  out.songs += fmt::format("## {}\n@tempo 60\n@length {}\n@seed {}\n", name, num(length), seed);
  if (ambience) out.songs += "@param intensity 0.5\n";
  for (const auto& layer : layers) out.songs += "@layer " + layer + "\n";
}

}  // namespace melodrome::sfx
