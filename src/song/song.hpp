#pragma once
/// The song model: the layers that play together, the tempo, meter, length,
/// parameters, markers and the jumps that lead into other songs. Layers,
/// motifs, sounds, songs and parameters are referred to by name only; names
/// are resolved when rendering, never here.

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/song/renames.hpp"

namespace melodrome::song {

/// The written tempo: bpm at beat 0 and the factor by which it has changed at
/// the song's end (1 = constant).
struct SongTempo {
  float bpm = 120.0f;
  float ratio = 1.0f;

  friend bool operator==(const SongTempo&, const SongTempo&) = default;
};

/// The tempo bound to a song parameter. Offline rendering ignores it and uses
/// the written tempo.
struct TempoBinding {
  std::string param;
  float scale = 1.0f;

  /// The bpm the parameter's value gives: scaled, and never below 1 bpm, so
  /// that a parameter at 0 slows the song without stopping it.
  float bpm(float value) const { return std::fmax(value * scale, 1.0f); }

  friend bool operator==(const TempoBinding&, const TempoBinding&) = default;
};

/// A volume bound to a song parameter: a layer's, or a whole song's mix.
/// Offline rendering ignores it unless it is given the parameters' values.
struct VolumeBinding {
  std::string param;
  float scale = 1.0f;

  /// The volume at the parameter's value.
  float volume(float value) const { return value * scale; }

  friend bool operator==(const VolumeBinding&, const VolumeBinding&) = default;
};

/// A motif the game may play once over the song, with a sound.
struct Stinger {
  std::string motif;
  std::string sound;

  friend bool operator==(const Stinger&, const Stinger&) = default;
};

/// The meter; both numbers are at least 1.
struct Signature {
  std::uint32_t beats_per_bar = 4;
  std::uint32_t beat_unit = 4;

  friend bool operator==(const Signature&, const Signature&) = default;
};

/// A named beat. The name never reads as a number, so a jump-at position can
/// tell a marker from a beat.
struct Marker {
  std::string name;
  float beat = 0.0f;

  friend bool operator==(const Marker&, const Marker&) = default;
};

/// A position inside a song: a beat, or the name of a marker (not looked up
/// when parsed).
using SongPosition = std::variant<float, std::string>;

/// The tempo is not changed by the jump.
struct NoTempoChange {
  friend bool operator==(const NoTempoChange&, const NoTempoChange&) = default;
};
/// The tempo in force is carried over, multiplied by `factor` ("tempo ×1.5").
struct CarryTempo {
  float factor = 1.0f;

  friend bool operator==(const CarryTempo&, const CarryTempo&) = default;
};
/// The target plays at `bpm` ("tempo 90").
struct AbsoluteTempo {
  float bpm = 120.0f;

  friend bool operator==(const AbsoluteTempo&, const AbsoluteTempo&) = default;
};
using JumpTempo = std::variant<NoTempoChange, CarryTempo, AbsoluteTempo>;

/// A motif played, with a sound, at the transition.
struct JumpTransition {
  std::string motif;
  std::string sound;

  friend bool operator==(const JumpTransition&, const JumpTransition&) = default;
};

/// How many times the song has played.
struct PlaysSource {
  friend bool operator==(const PlaysSource&, const PlaysSource&) = default;
};
/// A fresh random number.
struct RandomSource {
  friend bool operator==(const RandomSource&, const RandomSource&) = default;
};
/// The current value of a song parameter.
struct ParamSource {
  std::string name;

  friend bool operator==(const ParamSource&, const ParamSource&) = default;
};
using ConditionSource = std::variant<PlaysSource, RandomSource, ParamSource>;

/// Written `<`, `<=`, `>`, `>=`, `==`, `!=`.
enum class Comparison { Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual };

/// The comparison as written.
std::string_view comparison_text(Comparison comparison);

struct JumpCondition {
  ConditionSource source;
  Comparison comparison = Comparison::Equal;
  float value = 0.0f;  ///< a whole number when the source is plays

  friend bool operator==(const JumpCondition&, const JumpCondition&) = default;
};

/// A transition to another song.
struct Jump {
  std::string target;
  float skip = 0.0f;  ///< beats
  JumpTempo tempo;
  std::optional<JumpTransition> via;
  std::optional<JumpCondition> condition;

  friend bool operator==(const Jump&, const Jump&) = default;
};

/// A jump taken at a position of this song.
struct JumpAt {
  SongPosition at;
  Jump jump;

  friend bool operator==(const JumpAt&, const JumpAt&) = default;
};

struct Song {
  std::vector<std::string> layers;  ///< in written order, duplicates allowed
  SongTempo tempo;
  std::optional<TempoBinding> tempo_binding;
  std::optional<VolumeBinding> volume_binding;  ///< scales every layer's volume in the mix
  Signature signature;
  std::optional<std::uint32_t> seed;  ///< carried, never used by the export
  std::optional<float> length;        ///< beats; derived from the layers when absent
  std::vector<Marker> markers;        ///< sorted by beat, names unique
  std::map<std::string, float, std::less<>> params;
  std::vector<Jump> jumps;
  std::vector<JumpAt> jump_ats;
  std::vector<Stinger> stingers;  ///< in written order

  /// Renames the layers, every jump's (plain or at a position) target and
  /// its transition's motif and sound, and every stinger's motif and sound.
  /// Marker and parameter names are the song's own and stay.
  void rename_references(const Renames& renames);

  /// The beat of a position in the song: the beat itself, or the beat of the
  /// marker it names; nothing for a marker the song lacks.
  std::optional<float> beat_of(const SongPosition& at) const;

  friend bool operator==(const Song&, const Song&) = default;
};

}  // namespace melodrome::song
