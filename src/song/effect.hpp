#pragma once
/// Effects: signal processors run over a whole rendered layer, in the order the
/// layer lists them. Pure data; the layer grammar fills it and the renderer
/// processes it.

#include <cstdint>
#include <string>
#include <variant>

namespace melodrome::song {

/// One-pole low-pass filter.
struct Lowpass {
  float cutoff_hz = 0.0f;

  friend bool operator==(const Lowpass&, const Lowpass&) = default;
};

/// One-pole high-pass filter.
struct Highpass {
  float cutoff_hz = 0.0f;

  friend bool operator==(const Highpass&, const Highpass&) = default;
};

/// A low-pass whose cutoff follows a song parameter: the parameter's value 0
/// gives the max cutoff, 1 the min cutoff.
struct LowpassParam {
  float max_cutoff_hz = 0.0f;
  float min_cutoff_hz = 0.0f;
  std::string param;

  friend bool operator==(const LowpassParam&, const LowpassParam&) = default;
};

/// A high-pass whose cutoff follows a song parameter, as `LowpassParam`.
struct HighpassParam {
  float max_cutoff_hz = 0.0f;
  float min_cutoff_hz = 0.0f;
  std::string param;

  friend bool operator==(const HighpassParam&, const HighpassParam&) = default;
};

struct Echo {
  float delay_seconds = 0.0f;
  float feedback = 0.0f;
  float mix = 0.0f;

  friend bool operator==(const Echo&, const Echo&) = default;
};

struct Tremolo {
  float rate_hz = 0.0f;
  float depth = 0.0f;

  friend bool operator==(const Tremolo&, const Tremolo&) = default;
};

struct Bitcrusher {
  /// 1..16 as parsed; 0 only from a bit count that was not a number, and
  /// processing takes 0 as 1.
  std::uint8_t bits = 16;

  friend bool operator==(const Bitcrusher&, const Bitcrusher&) = default;
};

struct Compressor {
  float threshold = 0.0f;  ///< 0..1
  float ratio = 1.0f;      ///< at least 1
  float attack_seconds = 0.005f;
  float release_seconds = 0.1f;

  friend bool operator==(const Compressor&, const Compressor&) = default;
};

/// Two-band equaliser.
struct Eq {
  float low_gain_db = 0.0f;
  float high_gain_db = 0.0f;
  float low_freq_hz = 300.0f;
  float high_freq_hz = 3000.0f;

  friend bool operator==(const Eq&, const Eq&) = default;
};

/// An echo timed in beats; the song renderer turns it into an `Echo`.
struct DelaySync {
  float beats = 0.0f;
  float feedback = 0.0f;
  float mix = 0.0f;

  friend bool operator==(const DelaySync&, const DelaySync&) = default;
};

struct Reverb {
  float room_size = 0.0f;  ///< 0..1
  float decay = 0.0f;      ///< 0..1
  float mix = 0.0f;        ///< 0..1
  float predelay_seconds = 0.01f;

  friend bool operator==(const Reverb&, const Reverb&) = default;
};

/// A reverb taken from a preset of the document; the song renderer turns it
/// into a `Reverb`.
struct NamedReverb {
  std::string preset;

  friend bool operator==(const NamedReverb&, const NamedReverb&) = default;
};

using Effect = std::variant<Lowpass, Highpass, LowpassParam, HighpassParam, Echo, Tremolo, Bitcrusher,
                            Compressor, Eq, DelaySync, Reverb, NamedReverb>;

}  // namespace melodrome::song
