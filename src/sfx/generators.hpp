#pragma once
/// Seeded generators of sound effects and ambiences. What they make is an
/// ordinary track document in canonical form: the user reads it, edits it,
/// imports it and renders it like any other. The same family, seed and
/// options give the same text, byte for byte, on every machine: the draws
/// are integer arithmetic and every drawn value is a whole number of
/// thousandths, written in its shortest form.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace melodrome::sfx {

enum class Family { Pickup, Laser, Explosion, Powerup, Hit, Jump, Blip, Rain, Wind, Sea, Fire };

struct FamilyInfo {
  Family family;
  std::string_view name;
  std::string_view summary;
  bool ambience;
  /// The lengths `--length` may ask for, in seconds.
  float shortest;
  float longest;
  /// What every seed measures, in LUFS (integrated; a sound shorter than a
  /// meter's 400 ms block is measured as if silence followed it up to that
  /// length).
  float loudness = 0.0f;
};

/// Every family, sound effects first, in the order `--help` lists them.
std::span<const FamilyInfo> families();
const FamilyInfo& info(Family family);
std::optional<Family> family_named(std::string_view name);

/// An ambience lasts this long unless a length is given.
inline constexpr float kDefaultAmbienceSeconds = 30.0f;

struct Options {
  Family family = Family::Blip;
  std::uint32_t seed = 1;
  /// Variations written side by side, seeds `seed`, `seed + 1`, ...
  std::uint32_t variations = 1;
  /// Seconds; without it an effect draws its own length and an ambience
  /// lasts `kDefaultAmbienceSeconds`.
  std::optional<float> length;
  /// The name of the song, layers and sounds; the family's name by default.
  std::string name;
};

struct LengthOutOfRange {
  std::string family;
  float seconds;
  float shortest;
  float longest;
  /// What every seed measures, in LUFS (integrated; a sound shorter than a
  /// meter's 400 ms block is measured as if silence followed it up to that
  /// length).
  float loudness = 0.0f;
};
struct NoVariations {};
struct SeedsBeyondLimit {
  std::uint32_t seed;
  std::uint32_t variations;
};
struct InvalidName {
  std::string name;
};
/// The generated text did not load: a fault of the generator, never of the
/// user, reported rather than written.
struct GeneratedDocumentRejected {
  std::string reason;
};
/// An effect is rendered once or twice to set its level; the render failed
/// (memory is short).
struct NotMeasured {
  std::string reason;
};
using GenerateError =
    std::variant<LengthOutOfRange, NoVariations, SeedsBeyondLimit, InvalidName, GeneratedDocumentRejected, NotMeasured>;

std::string message(const GenerateError& error);

/// The canonical text of the document (the writer's own form), or why none.
/// Each variation is rendered in memory and measured to set its volume.
std::expected<std::string, GenerateError> generate(const Options& options);

}  // namespace melodrome::sfx
