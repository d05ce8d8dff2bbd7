#include "src/track/player/layer_render.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "sections/result.hpp"
#include "src/song/frames.hpp"
#include "src/track/player/audio_buffer.hpp"
#include "src/track/player/envelopes.hpp"
#include "src/track/player/expansion.hpp"
#include "src/track/player/sample.hpp"
#include "synth/drawn_wave.hpp"

namespace melodrome::player {

namespace {

using sections::fail;

constexpr std::size_t kTableSize = 256;
constexpr float kQuarterPi = 0.7853982f;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct PanGains {
  float left;
  float right;
};

/// Equal-power pan: a centred layer gets 0.70710677 on both sides.
PanGains pan_gains(float pan) {
  const float theta = (std::fmin(1.0f, std::fmax(-1.0f, pan)) + 1.0f) * kQuarterPi;
  return {std::cos(theta), std::sin(theta)};
}

std::uint32_t mix_bits(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x21F0AAADu;
  x ^= x >> 15;
  x *= 0x735A2D97u;
  x ^= x >> 15;
  return x;
}

/// A 32-bit value as a uniform float in -1..1.
float to_unit(std::uint32_t r) { return static_cast<float>(r) * 0x1p-32f * 2.0f - 1.0f; }

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

/// A sound as the layer plays it, resolved once per name.
struct SoundEntry {
  song::Sound sound;
  bool voice_sound = false;  ///< a document sound with a voice preset
  /// Wave tables and modulation tables, built at the first note that needs them.
  bool tables_ready = false;
  synth::HarmonicTables tables;
  synth::SharedTable vibrato_table;
  synth::SharedTable tremolo_table;
  /// The most frames any of the layer's notes plays this sound for, and the
  /// controls its voices share over them.
  std::uint64_t frames = 0;
  std::shared_ptr<const synth::FrameControls> controls;
};

/// What a note plays from its sound's sample files.
struct SamplePart {
  DecodedSample sample;
  float speed = 0.0f;        ///< 1 = as recorded
  std::uint64_t n = 0;       ///< the note's length at that speed
  std::uint64_t frames = 0;  ///< what is mixed in: n cut at the loop
};

/// One note of the flat list, checked and placed, ready for its voice.
struct PlannedNote {
  const PlacedNote* placed;
  const SoundEntry* sound;
  NoteVariation variation;
  std::uint64_t start_frame;
  std::uint64_t note_frames = 0;
  std::uint64_t frames = 0;  ///< what the voice mixes in: the note and its release, cut at the loop
  SamplePart sample;
};

/// The state of rendering one layer: its caches live as long as the render
/// and are shared with no other layer.
class LayerRender {
 public:
  LayerRender(const track::Layer& layer, const DocumentBank& bank,
              const std::optional<std::filesystem::path>& base_directory, const song::Tempo& tempo)
      : layer_(layer), bank_(bank), base_directory_(base_directory), tempo_(tempo), gains_(pan_gains(layer.pan)) {
    if (layer.loop) limit_ = song::seconds_to_frames(tempo.seconds_at(layer.loop->length));
  }

  std::expected<LayerBuffer, PlayerError> render() {
    NameStack names;
    if (auto expanded = flatten_into(layer_, 0.0f, 0.0f, std::nullopt, layer_voicing(layer_, bank_), std::nullopt,
                                     bank_, names, flat_);
        !expanded) {
      return fail(std::move(expanded.error()));
    }
    if (auto planned = plan(); !planned) return fail(std::move(planned.error()));

    std::uint64_t frames = 0;
    for (const PlannedNote& note : planned_) {
      for (const std::uint64_t part : {note.frames, note.sample.frames}) {
        if (part > 0) frames = std::max(frames, saturating_add(note.start_frame, part));
      }
    }
    if (limit_) frames = *limit_;
    // Checked before the buffer exists, so an absurd start fails at once.
    if (frames > kMaxLayerFrames) return fail(PlayerError{TooLong{layer_.name}});

    LayerBuffer buffer = silent_buffer(2 * frames);
    for (const PlannedNote& note : planned_) mix_in(note, buffer);
    return buffer;
  }

 private:
  /// Checks every note in flat-list order and works out where it sounds; the
  /// first error ends the render, and notes on voice sounds fail it only after
  /// all others were checked.
  std::expected<void, PlayerError> plan() {
    std::optional<std::string> first_voice_sound;
    planned_.reserve(flat_.size());
    for (const PlacedNote& placed : flat_) {
      const song::Note& note = placed.note;
      auto entry = sound_entry(note.sound);
      if (!entry) return fail(std::move(entry.error()));
      if ((*entry)->voice_sound) {
        if (!first_voice_sound) first_voice_sound = note.sound;
        continue;
      }
      const song::Sound& sound = (*entry)->sound;
      PlannedNote planned{&placed,
                          *entry,
                          note_variation(note.sound, note.start, note.pitch, sound),
                          song::seconds_to_frames(tempo_.seconds_at(note.start)),
                          0,
                          0,
                          {}};
      if (!sound.samples.empty()) {
        if (auto sample = plan_sample(planned); !sample) return fail(std::move(sample.error()));
      }
      if (!sound.harmonics.empty() || sound.noise != 0.0f) {
        if (auto ready = prepare_tables(**entry); !ready) return fail(std::move(ready.error()));
        planned.note_frames = note_length_frames(tempo_, note.start, note.duration());
        planned.frames = saturating_add(planned.note_frames, song::seconds_to_frames(sound.release.duration));
        if (auto fits = fit(planned.start_frame, planned.frames); !fits) return fail(std::move(fits.error()));
        (*entry)->frames = std::max((*entry)->frames, planned.frames);
      }
      planned_.push_back(planned);
    }
    if (first_voice_sound) return fail(PlayerError{VoiceSoundUnsupported{std::move(*first_voice_sound)}});
    // What the voices of a sound share is worked out once, for its longest note.
    for (auto& [name, entry] : sounds_) {
      if (entry.frames == 0) continue;
      entry.controls = std::make_shared<const synth::FrameControls>(entry.sound, entry.vibrato_table,
                                                                    entry.tremolo_table, entry.frames);
    }
    return {};
  }

  /// Cuts a part of `frames` starting at `start` at the loop, and refuses
  /// one that would end beyond what a WAV file can hold.
  std::expected<void, PlayerError> fit(std::uint64_t start, std::uint64_t& frames) const {
    if (limit_) frames = start >= *limit_ ? 0 : std::min(frames, *limit_ - start);
    if (frames > 0 && saturating_add(start, frames) > kMaxLayerFrames) return fail(PlayerError{TooLong{layer_.name}});
    return {};
  }

  /// Chooses the note's zone, decodes its file (once per layer) and works
  /// out the speed and length it plays at. A sample plays at its recorded
  /// speed at pitch 0, whatever the root.
  std::expected<void, PlayerError> plan_sample(PlannedNote& planned) {
    const song::Note& note = planned.placed->note;
    const song::Sound& sound = planned.sound->sound;
    const song::SampleZone& zone = *choose_zone(sound.samples, note.pitch);
    auto sample = load_sample(resolve_path(base_directory_, zone.path), samples_);
    if (!sample) return fail(std::move(sample.error()));
    const Voicing& voicing = planned.placed->voicing;
    const float speed =
        song::pitch_to_frequency_in(*voicing.tuning, note.pitch + planned.variation.detune, voicing.root) /
        song::pitch_to_frequency_in(*voicing.tuning, 0.0f, voicing.root);
    if (speed <= 0.0f || (*sample)->empty()) return {};
    SamplePart& part = planned.sample;
    part.speed = speed;
    part.n = std::max<std::uint64_t>(1, song::saturating_u64(static_cast<float>((*sample)->size()) / speed));
    part.frames = part.n;
    if (auto fits = fit(planned.start_frame, part.frames); !fits) return fail(std::move(fits.error()));
    part.sample = std::move(*sample);
    return {};
  }

  std::expected<SoundEntry*, PlayerError> sound_entry(const std::string& name) {
    if (const auto found = sounds_.find(name); found != sounds_.end()) return &found->second;
    auto sound = resolve_sound(bank_, name);
    if (!sound) return fail(std::move(sound.error()));
    // Only a document sound can name a voice preset.
    SoundEntry entry;
    entry.voice_sound = !sound->voice.empty();
    entry.sound = std::move(*sound);
    return &sounds_.emplace(name, std::move(entry)).first->second;
  }

  std::expected<void, PlayerError> prepare_tables(SoundEntry& entry) {
    if (entry.tables_ready) return {};
    auto tables = resolve_waves(bank_, entry.sound);
    if (!tables) return fail(std::move(tables.error()));
    entry.tables = std::move(*tables);
    for (auto [modulation, table] : {std::pair{&entry.sound.vibrato, &entry.vibrato_table},
                                     std::pair{&entry.sound.tremolo, &entry.tremolo_table}}) {
      if (!(modulation->depth > 0.0f)) continue;
      auto resolved = resolve_table(bank_, modulation->wave.empty() ? std::string_view("sine") : modulation->wave);
      if (!resolved) return fail(std::move(resolved.error()));
      *table = std::move(*resolved);
    }
    entry.tables_ready = true;
    return {};
  }

  /// Adds `values` at `out` (interleaved stereo) with the layer's pan.
  void add_panned(std::span<const float> values, float* out) const {
    for (std::size_t k = 0; k < values.size(); ++k) {
      out[2 * k] += gains_.left * values[k];
      out[2 * k + 1] += gains_.right * values[k];
    }
  }

  void mix_in(const PlannedNote& planned, LayerBuffer& buffer) const {
    mix_sample(planned, buffer);
    mix_voice(planned, buffer);
  }

  void mix_sample(const PlannedNote& planned, LayerBuffer& buffer) const {
    const SamplePart& part = planned.sample;
    if (part.frames == 0) return;
    const song::Note& note = planned.placed->note;
    const std::vector<song::WavePoint> envelope = volume_envelope(note, planned.variation.volume_factor);
    std::array<float, 1024> run;
    float* out = buffer.data() + 2 * planned.start_frame;
    for (std::uint64_t done = 0; done < part.frames;) {
      const std::span values(run.data(), std::min<std::uint64_t>(run.size(), part.frames - done));
      resample_with_volume(*part.sample, part.speed, part.n, envelope, planned.sound->sound.volume, done, values);
      add_panned(values, out);
      out += 2 * values.size();
      done += values.size();
    }
  }

  void mix_voice(const PlannedNote& planned, LayerBuffer& buffer) const {
    if (planned.frames == 0) return;
    const song::Note& note = planned.placed->note;
    const Voicing& voicing = planned.placed->voicing;
    const song::Sound* sound = &planned.sound->sound;
    std::optional<song::Sound> with_note_arpeggio;
    if (!note.arpeggio.offsets.empty()) {
      with_note_arpeggio = *sound;
      with_note_arpeggio->arpeggio = note.arpeggio;
      sound = &*with_note_arpeggio;
    }
    synth::Voice voice(*sound, frequency_envelope(note, *voicing.tuning, voicing.root, planned.variation.detune),
                       volume_envelope(note, planned.variation.volume_factor), planned.note_frames,
                       planned.sound->tables, planned.sound->vibrato_table, planned.sound->tremolo_table,
                       planned.sound->controls);

    std::array<float, 1024> run;
    float* out = buffer.data() + 2 * planned.start_frame;
    std::uint64_t remaining = planned.frames;
    while (remaining > 0) {
      const std::size_t n = voice.render(std::span(run.data(), std::min<std::uint64_t>(run.size(), remaining)));
      if (n == 0) break;
      add_panned(std::span(run.data(), n), out);
      out += 2 * n;
      remaining -= n;
    }
  }

  const track::Layer& layer_;
  const DocumentBank& bank_;
  const std::optional<std::filesystem::path>& base_directory_;
  const song::Tempo& tempo_;
  const PanGains gains_;
  std::optional<std::uint64_t> limit_;  ///< the loop's length in frames
  FlatNotes flat_;
  std::vector<PlannedNote> planned_;
  std::unordered_map<std::string, SoundEntry, StringHash, std::equal_to<>> sounds_;
  SampleCache samples_;
};

}  // namespace

std::expected<song::Sound, PlayerError> resolve_sound(const SoundBank& bank, std::string_view name) {
  if (const song::Sound* sound = bank.sound(name)) return *sound;
  if (auto instrument = song::default_instrument(name)) return std::move(*instrument);
  return fail(PlayerError{UnknownSound{std::string(name)}});
}

std::expected<synth::SharedTable, PlayerError> resolve_table(const SoundBank& bank, std::string_view name) {
  if (const track::Wave* wave = bank.wave(name)) {
    return std::make_shared<const synth::WaveTable>(synth::sample_wave(wave->points, kTableSize));
  }
  if (auto standard = synth::shared_standard_waveform(name)) return standard;
  return fail(PlayerError{UnknownWave{std::string(name)}});
}

std::expected<synth::HarmonicTables, PlayerError> resolve_waves(const SoundBank& bank, const song::Sound& sound) {
  std::vector<synth::WaveTable> tables;
  tables.reserve(sound.harmonics.size());
  for (const song::Harmonic& harmonic : sound.harmonics) {
    if (harmonic.duty > 0.0f) {
      tables.push_back(synth::pulse_table(harmonic.duty));
      continue;
    }
    auto table = resolve_table(bank, harmonic.wave);
    if (!table) return fail(std::move(table.error()));
    tables.push_back(**table);
  }
  return std::make_shared<const std::vector<synth::WaveTable>>(std::move(tables));
}

NoteVariation note_variation(std::string_view sound_name, float start, float pitch, const song::Sound& sound) {
  std::uint32_t hash = 0x811C9DC5u;
  for (char c : sound_name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  const std::uint32_t seed =
      (std::bit_cast<std::uint32_t>(start) ^ std::rotl(std::bit_cast<std::uint32_t>(pitch), 16) ^ hash) + 0x9E3779B9u;
  const std::uint32_t r1 = mix_bits(seed);
  const std::uint32_t r2 = mix_bits(r1 + 0x9E3779B9u);
  return {sound.detune * to_unit(r1), std::fma(to_unit(r2), sound.vol_jitter, 1.0f)};
}

std::uint64_t note_length_frames(const song::Tempo& tempo, float start_beats, float duration_beats) {
  const float seconds = tempo.span_seconds(start_beats, duration_beats);
  if (!(seconds > 0.0f)) return 0;
  const double nanos = std::round(static_cast<double>(seconds) * 1e9);
  const std::uint64_t total = song::saturating_u64(nanos);
  const auto whole = static_cast<double>(total / 1000000000u);
  const auto fraction = static_cast<double>(total % 1000000000u) / 1e9;
  return song::saturating_u64((whole + fraction) * static_cast<double>(song::kSampleRate));
}

std::expected<LayerBuffer, PlayerError> render_layer(const track::Layer& layer, const DocumentBank& bank,
                                                     const std::optional<std::filesystem::path>& base_directory,
                                                     const song::Tempo& tempo) {
  return LayerRender(layer, bank, base_directory, tempo).render();
}

}  // namespace melodrome::player
