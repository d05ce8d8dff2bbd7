#pragma once
/// The standard waveforms a harmonic or a modulation can name, and the pulse
/// table of a harmonic with a duty, as one-cycle wave tables.

#include <cstddef>
#include <memory>
#include <span>
#include <optional>
#include <string_view>
#include <vector>

namespace melodrome::synth {

/// One cycle of a wave sampled at equal phase steps. Every table the system
/// builds has kTableSize entries; reads accept any length.
using WaveTable = std::vector<float>;

/// An immutable table that many voices read at once; null reads as empty.
using SharedTable = std::shared_ptr<const WaveTable>;

/// The table's values; empty for null.
inline std::span<const float> view(const SharedTable& table) {
  if (!table) return {};
  return *table;
}

inline constexpr std::size_t kTableSize = 256;

/// pi and 2 pi as the signal code uses them everywhere, in single precision.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;

/// The table of "sine", "saw", "triangle", "hard_square", "soft_square" or
/// "hill" with n entries, entry i holding the wave at (i * 2pi) / n; nothing
/// for any other name.
std::optional<WaveTable> standard_waveform(std::string_view name, std::size_t n);

/// The kTableSize-entry table of a standard waveform, built once per process
/// and shared by every caller; null for any other name.
SharedTable shared_standard_waveform(std::string_view name);

/// The pulse table of a harmonic with this duty, n entries (kTableSize
/// unless told): entry k is +1 while k / n < duty, else -1.
WaveTable pulse_table(float duty, std::size_t n = kTableSize);

}  // namespace melodrome::synth
