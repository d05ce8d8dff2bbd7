/*
 * Turns a note's sound and wave names into synthesis data. Document entries are looked up through
 * the bank first, then built-in defaults, and otherwise the result is an `UnknownSound` or
 * `UnknownWave` error. Both harmonic walks go in harmonic order and stop at the first unresolvable
 * wave. On success, entry i always belongs to harmonic i.
 */
#include "src/render/sound_lookup.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/text/result.hpp"
#include "src/synth/drawn_wave.hpp"

namespace melodrome::render {

using text::fail;

std::expected<song::Sound, RenderError> resolve_sound(const SoundBank& bank, std::string_view name) {
  if (const song::Sound* sound = bank.sound(name)) return *sound;
  // Falls back to the default instrument for a standard waveform name.
  if (auto instrument = song::default_instrument(name)) return std::move(*instrument);
  return fail(RenderError{UnknownSound{std::string(name)}});
}

std::expected<synth::SharedTable, RenderError> resolve_table(const SoundBank& bank, std::string_view name) {
  if (const track::Wave* wave = bank.wave(name)) {
    // Each call samples the drawn wave again into a new shared table.
    return std::make_shared<const synth::WaveTable>(synth::sample_wave(wave->points, synth::kTableSize));
  }
  if (auto standard = synth::shared_standard_waveform(name)) return standard;
  return fail(RenderError{UnknownWave{std::string(name)}});
}

std::expected<synth::HarmonicTables, RenderError> resolve_waves(const SoundBank& bank, const song::Sound& sound) {
  std::vector<synth::WaveTable> tables;
  tables.reserve(sound.harmonics.size());
  for (const song::Harmonic& harmonic : sound.harmonics) {
    // A positive duty takes precedence, and the harmonic's wave name is then not read.
    if (harmonic.duty > 0.0f) {
      tables.push_back(synth::pulse_table(harmonic.duty));
      continue;
    }
    auto table = resolve_table(bank, harmonic.wave);
    if (!table) return fail(std::move(table.error()));
    // Copies the table out of its shared pointer into the vector.
    tables.push_back(**table);
  }
  return std::make_shared<const std::vector<synth::WaveTable>>(std::move(tables));
}

std::expected<synth::SharedStudioWaves, RenderError> resolve_studio_waves(const SoundBank& bank,
                                                                          const song::Sound& sound) {
  constexpr std::size_t kFine = synth::BandLimitedWave::kSize;
  auto waves = std::make_shared<synth::StudioWaves>();
  // Filled whatever the harmonics are.
  waves->saw = synth::band_limited_standard("saw");
  waves->harmonics.reserve(sound.harmonics.size());
  for (const song::Harmonic& harmonic : sound.harmonics) {
    std::vector<float> cycle;
    if (harmonic.duty > 0.0f) {
      cycle = synth::pulse_table(harmonic.duty, kFine);
    } else if (const track::Wave* wave = bank.wave(harmonic.wave)) {
      cycle = synth::sample_wave(wave->points, kFine);
    } else if (sound.steps == 0 && harmonic.wave == "sine") {
      // A sine has no partials to fold: the exact renderer's read of it is
      // already clean, and cheaper.
      waves->harmonics.emplace_back();
      // The empty entry keeps the index aligned with the harmonic.
      continue;
    } else if (sound.steps == 0) {
      // With no steps, the shared band-limited standard wave is used directly, and an unknown name
      // fails here.
      auto standard = synth::band_limited_standard(harmonic.wave);
      if (!standard) return fail(RenderError{UnknownWave{harmonic.wave}});
      waves->harmonics.push_back(std::move(standard));
      continue;
    } else if (auto standard = synth::standard_waveform(harmonic.wave, kFine)) {
      // With steps, the standard waveform is sampled at the fine size so that `stepped` can hold
      // it on the steps.
      cycle = std::move(*standard);
    } else {
      return fail(RenderError{UnknownWave{harmonic.wave}});
    }
    if (cycle.empty()) {  // a drawn wave without points is silent
      // An empty slot stands for silence and keeps the harmonic order.
      waves->harmonics.emplace_back();
      continue;
    }
    waves->harmonics.push_back(std::make_shared<const synth::BandLimitedWave>(synth::stepped(cycle, sound.steps)));
  }
  return waves;
}

}  // namespace melodrome::render
