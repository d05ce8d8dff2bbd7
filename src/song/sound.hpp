#pragma once
/// The sound model: an instrument that the voice follows for every note played
/// with it, the sample files it chooses from, or both. Immutable once parsed.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/song/arpeggio.hpp"
#include "src/song/curve.hpp"
#include "src/song/renames.hpp"

namespace melodrome::song {

/// One oscillator of a sound.
struct Harmonic {
  std::string wave;         ///< a standard waveform or a drawn wave; unused when duty > 0
  float multiplier = 1.0f;  ///< frequency ratio to the note's frequency
  float weight = 0.0f;      ///< amplitude in the sum
  float duty = 0.0f;        ///< 0 = plain wave; (0, 1] = pulse of that width
  /// The name as the author wrote it when it stands for another wave ("sub",
  /// "fifth", "octave", "square", "tri"), so that the document is written
  /// back as written; empty otherwise. Rendering never reads it.
  std::string spelled{};

  friend bool operator==(const Harmonic&, const Harmonic&) = default;
};

/// A low-frequency oscillator on pitch (vibrato, depth in semitones) or level
/// (tremolo, depth as the fraction removed at the wave's peak).
struct Modulation {
  std::string wave;   ///< empty means "sine"
  float rate = 0.0f;  ///< cycles per second
  float depth = 0.0f;

  friend bool operator==(const Modulation&, const Modulation&) = default;
};

struct EnvelopeStage {
  float duration = 0.0f;  ///< seconds
  Curve curve = Curve::ease();

  friend bool operator==(const EnvelopeStage&, const EnvelopeStage&) = default;
};

/// A sample file serving the note pitches low..high (inclusive, pitch steps).
struct SampleZone {
  std::string path;  ///< as written; resolved against the document's directory when played
  float low = -std::numeric_limits<float>::infinity();
  float high = std::numeric_limits<float>::infinity();

  friend bool operator==(const SampleZone&, const SampleZone&) = default;
};

struct VoiceOverride {
  enum class Kind { FormantShift, Tilt, Breathiness, Vibrato };
  Kind kind = Kind::FormantShift;
  float value = 0.0f;

  friend bool operator==(const VoiceOverride&, const VoiceOverride&) = default;
};

struct Sound {
  std::vector<Harmonic> harmonics;
  Modulation vibrato;
  Modulation tremolo;
  std::vector<SampleZone> samples;
  Arpeggio arpeggio;
  std::string voice;  ///< voice preset; empty = not a voice sound
  std::vector<VoiceOverride> voice_overrides;
  std::uint64_t ensemble = 0;
  EnvelopeStage attack;
  EnvelopeStage decay;
  EnvelopeStage release;
  EnvelopeStage filter_envelope;
  float slide_amount = 0.0f;  ///< semitones at the note start
  float slide_time = 0.0f;    ///< seconds; 0 = no slide
  float distortion = 0.0f;
  float sustain = 1.0f;
  float noise = 0.0f;
  float volume = 1.0f;
  std::uint32_t steps = 0;  ///< phase positions per cycle; 0 = smooth
  float detune = 0.0f;      ///< largest random pitch offset per note, in steps
  float vol_jitter = 0.0f;
  float filter_cutoff = 0.0f;  ///< Hz; 0 or less = no filter
  float filter_env_amount = 0.0f;
  float duty_sweep = 0.0f;

  friend bool operator==(const Sound&, const Sound&) = default;
};

/// Gives every harmonic whose wave is a key of `renames` the mapped name, so an
/// aliased import's sounds keep playing its renamed drawn waves. The waves of
/// vibrato and tremolo and the sample paths stay as written.
void rename_references(Sound& sound, const Renames& renames);

/// The standard waveforms: the names a harmonic, a vibrato or a tremolo may
/// use without a "# Waves" entry, and the sounds every document has.
inline constexpr std::array<std::string_view, 6> kStandardWaves = {"sine",        "saw",         "triangle",
                                                                   "hard_square", "soft_square", "hill"};

/// The instrument a note gets when its sound name is a bare standard waveform
/// (one of kStandardWaves): that
/// wave at weight 1, a 0.004 s linear attack, a 0.04 s eased decay and volume
/// 0.4. Nothing for any other name.
std::optional<Sound> default_instrument(std::string_view name);

}  // namespace melodrome::song
