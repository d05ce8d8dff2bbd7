/*
 * Builds one-cycle tables of the standard waveforms and of pulses by sampling each shape at n
 * equal phase steps. A name is matched against song::kStandardWaves and its index taken as the
 * shape, so the enum must keep that list's order; the shared tables are all built together on the
 * first call and afterwards only handed out.
 */
#include "src/synth/waveforms.hpp"

#include <array>
#include <cmath>

#include "src/song/float_math.hpp"
#include "src/song/sound.hpp"

namespace melodrome::synth {

namespace {

/// In the order of song::kStandardWaves.
enum class Shape { Sine, Saw, Triangle, HardSquare, SoftSquare, Hill };

// Matching is exact, and a name absent from the list gives nothing.
std::optional<Shape> find_shape(std::string_view name) {
  for (std::size_t i = 0; i < song::kStandardWaves.size(); ++i) {
    if (song::kStandardWaves[i] == name) return static_cast<Shape>(i);
  }
  return std::nullopt;
}

float wave_at(Shape shape, float theta) {
  const float cycles = theta / kTwoPi;
  // trunc keeps the sign of cycles, so a negative theta gives p in (-1, 0].
  const float p = cycles - std::trunc(cycles);  // fraction of the current cycle
  switch (shape) {
    case Shape::Sine:
      return song::math::sin(theta);
    case Shape::Saw:
      return 2.0f * p - 1.0f;
    case Shape::Triangle:
      // Worked values: p = 0.25 gives 1, p = 0.5 gives 0, p = 0.75 gives -1.
      if (p < 0.25f) return 4.0f * p;
      if (p < 0.75f) return 2.0f - 4.0f * p;
      return 4.0f * p - 4.0f;
    case Shape::HardSquare:
      return p < 0.5f ? 1.0f : -1.0f;
    case Shape::SoftSquare: {
      // A rounded square peaking at +-0.5.
      const float s = song::math::sin(theta);
      return 1.5f * s / (1.0f + 2.0f * std::fabs(s));
    }
    case Shape::Hill:
      // Halving theta makes |sin| repeat once per 2pi cycle, rising from -1 at p = 0 to 1 at p =
      // 0.5.
      return 2.0f * std::fabs(song::math::sin(theta / 2.0f)) - 1.0f;
  }
  return 0.0f;
}

WaveTable build(Shape shape, std::size_t n) {
  WaveTable table(n);
  const float size = static_cast<float>(n);
  for (std::size_t i = 0; i < n; ++i) {
    table[i] = wave_at(shape, static_cast<float>(i) * kTwoPi / size);
  }
  return table;
}

}  // namespace

std::optional<WaveTable> standard_waveform(std::string_view name, std::size_t n) {
  const auto shape = find_shape(name);
  if (!shape) return std::nullopt;
  return build(*shape, n);
}

SharedTable shared_standard_waveform(std::string_view name) {
  // Built on first use (thread-safe) and never changed afterwards.
  static const std::array<SharedTable, song::kStandardWaves.size()> tables = [] {
    std::array<SharedTable, song::kStandardWaves.size()> built;
    for (std::size_t k = 0; k < built.size(); ++k) {
      built[k] = std::make_shared<const WaveTable>(build(static_cast<Shape>(k), kTableSize));
    }
    return built;
  }();
  const auto shape = find_shape(name);
  if (!shape) return nullptr;
  return tables[static_cast<std::size_t>(*shape)];
}

WaveTable pulse_table(float duty, std::size_t n) {
  WaveTable table(n);
  // A power-of-two n divides exactly, as the 256-entry table always did.
  const float size = static_cast<float>(n);
  for (std::size_t k = 0; k < n; ++k) {
    // For duty 0.25 and n = 256, entries 0 to 63 are +1 and the other 192 are -1.
    table[k] = static_cast<float>(k) / size < duty ? 1.0f : -1.0f;
  }
  return table;
}

}  // namespace melodrome::synth
