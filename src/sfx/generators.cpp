#include "src/sfx/generators.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/text/parse_error.hpp"
#include "src/track/song_program.hpp"
#include "src/track/track_sections.hpp"
#include "src/export/exports.hpp"
#include "src/sfx/ambiences.hpp"
#include "src/sfx/draws.hpp"
#include "src/sfx/effects.hpp"
#include "src/writer/writer.hpp"

namespace melodrome::sfx {

namespace {

constexpr std::array kFamilies{
    FamilyInfo{Family::Pickup, "pickup", "a coin's two-step rise", false, 0.05f, 10.0f, -17.0f},
    FamilyInfo{Family::Laser, "laser", "a falling pulse or saw", false, 0.05f, 10.0f, -15.0f},
    FamilyInfo{Family::Explosion, "explosion", "a low boom sliding down under a short crack of noise", false, 0.05f,
               10.0f, -16.0f},
    FamilyInfo{Family::Powerup, "powerup", "a rising arpeggio or slide", false, 0.05f, 10.0f, -17.0f},
    FamilyInfo{Family::Hit, "hit", "a short noise burst with a fast pitch drop", false, 0.05f, 10.0f, -18.0f},
    FamilyInfo{Family::Jump, "jump", "a quick rising slide", false, 0.05f, 10.0f, -18.0f},
    FamilyInfo{Family::Blip, "blip", "a short clean tone for menus", false, 0.02f, 10.0f, -31.0f},
    FamilyInfo{Family::Rain, "rain", "short noise drops over a soft noise bed", true, 2.0f, 600.0f, -21.0f},
    FamilyInfo{Family::Wind, "wind", "long noise gusts whose level and filter move slowly", true, 2.0f, 600.0f, -21.0f},
    FamilyInfo{Family::Sea, "sea", "slow swells of filtered noise", true, 2.0f, 600.0f, -21.0f},
    FamilyInfo{Family::Fire, "fire", "crackles over a low roar", true, 2.0f, 600.0f, -21.0f},
};

/// The whole document around its blocks.
/// Every generated document renders in the studio profile.
std::string document_text(const std::string& title, const std::string& made, const Blocks& blocks) {
  std::string text = "# Meta\n@title " + title + "\n@profile studio\n";
  if (!made.empty()) text += "\n## Description\n" + made + "\n";
  text += "\n# Songs\n" + blocks.songs + "# Layers\n" + blocks.layers + "# Sounds\n" + blocks.sounds;
  if (!blocks.waves.empty()) text += "# Waves\n" + blocks.waves;
  return text;
}

/// The integrated loudness of the first song of `text`, rendered in the
/// document's own profile as `melodrome` exports it.
std::expected<double, GenerateError> loudness_of(const std::string& text) {
  auto document = track::TrackDocument::parse_with(text, false);
  if (!document) return std::unexpected(GeneratedDocumentRejected{text::message(document.error())});
  auto program = track::SongProgram::from_document(std::move(*document), std::nullopt);
  if (!program) return std::unexpected(GeneratedDocumentRejected{text::message(program.error())});
  const auto figures = exporter::measure_mix(*program, program->entry, std::nullopt, {}, program->profile);
  if (!figures) return std::unexpected(NotMeasured{exporter::message(figures.error())});
  return figures->integrated_lufs;
}

/// The layer volume that brings a sound to its family's loudness: the
/// drawn sound is rendered at volume 1 and measured, then an effect once
/// more at the volume that answers, so that what a distortion, the soft
/// clip and the limiter take off is made up too (an ambience is far below
/// them). Each render is the same bytes on every machine, and so is the
/// volume. `make` writes the sound's blocks at a volume, measured or not.
std::expected<float, GenerateError> level_volume(const FamilyInfo& family, const std::string& name,
                                                 const std::function<void(Blocks&, float, bool)>& make) {
  float gain = 1.0f;
  for (int pass = 0; pass < (family.ambience ? 1 : 2); ++pass) {
    Blocks blocks;
    make(blocks, gain, true);
    const auto measured = loudness_of(document_text(name, "", blocks));
    if (!measured) return std::unexpected(measured.error());
    // Silence (or a sound below the meter's gate) keeps its volume.
    if (!std::isfinite(*measured)) return gain;
    // Never 0, which would leave the sound silent.
    gain = std::max(0.001f, rounded(static_cast<float>(double(gain) *
                                                       std::pow(10.0, (double(family.loudness) - *measured) / 20.0))));
  }
  return gain;
}

bool valid_name(std::string_view name) {
  if (name.empty() || name == "motif" || name == "subtrack") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

std::span<const FamilyInfo> families() { return kFamilies; }

const FamilyInfo& info(Family family) { return kFamilies[static_cast<std::size_t>(family)]; }

std::optional<Family> family_named(std::string_view name) {
  for (const auto& entry : kFamilies) {
    if (entry.name == name) return entry.family;
  }
  return std::nullopt;
}

std::string message(const GenerateError& error) {
  struct Printer {
    std::string operator()(const LengthOutOfRange& e) const {
      return fmt::format("a {} lasts from {} to {} seconds, not {}", e.family, writer::float_text(e.shortest),
                         writer::float_text(e.longest), writer::float_text(e.seconds));
    }
    std::string operator()(const NoVariations&) const { return "--variations needs at least 1"; }
    std::string operator()(const SeedsBeyondLimit& e) const {
      return fmt::format("seed {} with {} variations goes beyond the largest seed, 4294967295", e.seed, e.variations);
    }
    std::string operator()(const InvalidName& e) const {
      return fmt::format("invalid name '{}': use letters, digits, '_' and '-' (not 'motif' or 'subtrack')", e.name);
    }
    std::string operator()(const GeneratedDocumentRejected& e) const {
      return "the generated document does not load: " + e.reason;
    }
    std::string operator()(const NotMeasured& e) const {
      return "the generated sound could not be measured: " + e.reason;
    }
  };
  return std::visit(Printer{}, error);
}

std::expected<std::string, GenerateError> generate(const Options& options) {
  const FamilyInfo& family = info(options.family);
  if (options.length && !(*options.length >= family.shortest && *options.length <= family.longest)) {
    return std::unexpected(
        LengthOutOfRange{std::string(family.name), *options.length, family.shortest, family.longest});
  }
  if (options.variations == 0) return std::unexpected(NoVariations{});
  if (options.variations - 1 > std::numeric_limits<std::uint32_t>::max() - options.seed) {
    return std::unexpected(SeedsBeyondLimit{options.seed, options.variations});
  }
  const std::string base = options.name.empty() ? std::string(family.name) : options.name;
  if (!valid_name(base)) return std::unexpected(InvalidName{base});

  // Lengths are whole thousandths, like every drawn value.
  const std::optional<float> length = options.length ? std::optional(rounded(*options.length)) : std::nullopt;
  Blocks blocks;
  for (std::uint32_t i = 0; i < options.variations; ++i) {
    const std::uint32_t seed = options.seed + i;
    const std::string name = options.variations == 1 ? base : fmt::format("{}_{}", base, seed);
    // The family takes part in the stream, so rain and wind of one seed
    // are not built from the same draws.
    const std::uint64_t stream = seed * 0x100000001B3ull + static_cast<std::uint64_t>(options.family) + 1;
    const auto make = [&](Blocks& out, float gain, bool measured) {
      Draws draws(stream);
      if (family.ambience) {
        ambience(out, options.family, draws, name, seed, length.value_or(kDefaultAmbienceSeconds), gain);
      } else {
        sound_effect(out, options.family, draws, name, seed, length, gain, measured);
      }
    };
    const auto volume = level_volume(family, name, make);
    if (!volume) return std::unexpected(volume.error());
    make(blocks, *volume, false);
  }
  // The description says how to make the document again.
  std::string made = fmt::format("Made by melodrome-sfx {} --seed {}", family.name, options.seed);
  if (options.variations > 1) made += fmt::format(" --variations {}", options.variations);
  if (length) made += " --length " + writer::float_text(*length);
  if (!options.name.empty()) made += " --name " + options.name;
  const std::string text = document_text(base, made, blocks);
  auto document = track::TrackDocument::parse_with(text, false);
  if (!document) return std::unexpected(GeneratedDocumentRejected{text::message(document.error())});
  return writer::write_document(*document);
}

}  // namespace melodrome::sfx
