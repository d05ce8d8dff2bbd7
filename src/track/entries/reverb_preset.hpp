#pragma once
/// Reverb presets: the four reverb settings under a name, which a layer's
/// reverb effect may name instead of giving numbers. One "<key> <value>" per
/// line; keys not written keep their defaults.

#include <expected>
#include <span>
#include <string>

#include "src/text/parse_error.hpp"

namespace melodrome::track {

/// In the order the renderer hands the values to the reverb effect.
struct ReverbPreset {
  float room_size = 0.5f;  ///< 0..1
  float decay = 0.7f;      ///< 0..1
  float mix = 0.4f;        ///< 0..1, share of reverberated signal
  float predelay = 0.01f;  ///< seconds, 0 or more

  /// room_size, decay and mix are clamped to 0..1 (a NaN stays NaN); predelay
  /// below 0, or NaN, becomes 0. A failure is reported whole:
  /// "line 1: unknown reverb key 'size'".
  static std::expected<ReverbPreset, text::ParseError> parse(std::span<const std::string_view> lines);

  friend bool operator==(const ReverbPreset&, const ReverbPreset&) = default;
};

}  // namespace melodrome::track
