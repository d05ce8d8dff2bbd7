#pragma once
/// What a note's sound name and wave names stand for: the document's own
/// sounds and drawn waves first, then the standard instruments and waveforms,
/// as wave tables for the exact profile and band-limited waves for studio.

#include <expected>
#include <string_view>

#include "src/song/sound.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/render_error.hpp"
#include "src/synth/voice.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::render {

/// The document's sound of that name, else the default instrument of a
/// standard waveform name, else `UnknownSound`.
std::expected<song::Sound, RenderError> resolve_sound(const SoundBank& bank, std::string_view name);

/// A drawn wave of the document (256 entries; empty without points), else a
/// standard waveform, else `UnknownWave`.
std::expected<synth::SharedTable, RenderError> resolve_table(const SoundBank& bank, std::string_view name);

/// One table per harmonic in harmonic order: a pulse table for a harmonic
/// with a duty, else its wave's table. The first failing harmonic's error.
std::expected<synth::HarmonicTables, RenderError> resolve_waves(const SoundBank& bank, const song::Sound& sound);

/// The same harmonics as band-limited waves for the studio profile, built
/// from the same definitions finely sampled and held on the sound's steps.
std::expected<synth::SharedStudioWaves, RenderError> resolve_studio_waves(const SoundBank& bank,
                                                                          const song::Sound& sound);

}  // namespace melodrome::render
