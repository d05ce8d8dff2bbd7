#include "src/render/layer_render.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <unordered_map>

#include "src/text/file.hpp"
#include "src/text/result.hpp"
#include "src/song/float_math.hpp"
#include "src/song/frames.hpp"
#include "src/render/audio_buffer.hpp"
#include "src/render/band_limited_sample.hpp"
#include "src/render/envelopes.hpp"
#include "src/render/expansion.hpp"
#include "src/render/note_values.hpp"
#include "src/render/sample.hpp"
#include "src/render/sound_lookup.hpp"
#include "src/render/studio_stages.hpp"
#include "src/synth/drawn_wave.hpp"
#include "src/synth/hot_path.hpp"

namespace melodrome::render {

namespace {

using text::fail;

constexpr float kQuarterPi = 0.7853982f;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct PanGains {
  float left;
  float right;
};

/// Adds `count` values to interleaved stereo frames, each side times its gain.
MELODROME_HOT_PATH void add_panned(const float* values, std::size_t count, PanGains gains, float* out) {
  for (std::size_t k = 0; k < count; ++k) {
    out[2 * k] += gains.left * values[k];
    out[2 * k + 1] += gains.right * values[k];
  }
}

/// Equal-power pan: a centred layer gets 0.70710677 on both sides.
PanGains pan_gains(float pan) {
  const float theta = (std::fmin(1.0f, std::fmax(-1.0f, pan)) + 1.0f) * kQuarterPi;
  return {song::math::cos(theta), song::math::sin(theta)};
}

/// A 32-bit value as a uniform float in -1..1.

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
  synth::SharedStudioWaves studio;  ///< the studio profile's harmonics, else null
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
  /// The studio profile's whole note before its volume, away from the
  /// recorded speed: shared by the layer's notes of this sample and speed.
  std::shared_ptr<const std::vector<float>> filtered;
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

/// One part of a note that is sounding: its sample or its voice.
struct Sounding {
  std::size_t order = 0;  ///< where it is mixed among the layer's parts
  const PlannedNote* note = nullptr;
  std::uint64_t frames = 0;  ///< values it adds in all
  std::uint64_t done = 0;    ///< values added so far
  std::optional<synth::Voice> voice;
  std::vector<song::WavePoint> envelope;  ///< the sample's volume over the note
};

/// Frames over which the studio profile fades out every part where it stops
/// (a note without a release, a release or a sample cut at the loop, a
/// sample's last value): about 1.5 ms, short enough to keep a drum's snap.
constexpr std::uint64_t kFadeOut = 66;

/// Fades `values`, a part's values from its value `first` on, over the last
/// kFadeOut of its `frames` values (all of them when it is shorter), down to
/// 0 at its last value, so that no part stops on a step.
void fade_out(std::uint64_t frames, std::uint64_t first, std::span<float> values) {
  const std::uint64_t length = std::min(kFadeOut, frames);
  const std::uint64_t from = frames - length;
  if (first + values.size() <= from) return;
  const float scale = 1.0f / static_cast<float>(length);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::uint64_t at = first + k;
    if (at < from) continue;
    values[k] = values[k] * (static_cast<float>(frames - 1 - at) * scale);
  }
}

/// Values worked out at a time before they are added into a block.
constexpr std::size_t kRun = 1024;
/// Frames of a layer's block that all its sounding parts add to before the
/// next: 16 KiB of stereo frames.
constexpr std::uint64_t kSlice = 2048;
/// The session's control grid, in frames: a ringing layer is judged quiet a
/// whole step at a time.
constexpr std::uint64_t kLayerGrid = 64;
/// About -120 dB: below what any output format keeps. A layer left by a jump
/// ends at the first whole grid step this quiet.
constexpr float kLeftQuiet = 0x1p-20f;
/// -100 dBFS: where the studio profile lets a layer's tail end.
constexpr float kTailQuiet = 1e-5f;
/// The longest a studio tail rings after the last note: an echo fed back
/// hard on a long delay is cut there.
constexpr std::uint64_t kLongestTail = 60 * song::kSampleRate;

}  // namespace

/// Everything a layer stream keeps: what planning worked out once, and what
/// changes as the layer plays. The caches live as long as the stream and are
/// shared with no other layer.
struct LayerStream::State {
  State(const track::Layer& layer, const DocumentBank& bank, const std::optional<std::filesystem::path>& base,
        const song::Tempo& tempo, song::Profile profile)
      : layer(layer), bank(bank), base_directory(base), tempo(tempo), profile(profile), gains(pan_gains(layer.pan)) {
    if (layer.loop) limit = song::seconds_to_frames(tempo.seconds_at(layer.loop->length));
    layer_loop = layer.loop;
  }

  // Planning: only these few references are held, and only while planning.
  const track::Layer& layer;
  const DocumentBank& bank;
  const std::optional<std::filesystem::path>& base_directory;

  song::Tempo tempo;
  song::Profile profile;
  std::optional<DcBlocker> dc_blocker;  ///< the studio profile's, after the effects
  PanGains gains;
  std::optional<std::uint64_t> limit;  ///< the loop's length in frames
  std::optional<track::LayerLoop> layer_loop;
  std::string name;
  FlatNotes flat;
  std::vector<PlannedNote> planned;
  std::unordered_map<std::string, SoundEntry, StringHash, std::equal_to<>> sounds;
  SampleCache samples;
  /// The studio profile's notes before their volume, by sample and speed (its bits).
  std::map<std::pair<const std::vector<float>*, std::uint32_t>, std::shared_ptr<const std::vector<float>>>
      filtered_samples;
  std::uint64_t frames = 0;  ///< where the layer ends
  std::optional<EffectChain> effects;

  // Playing.
  std::vector<std::size_t> by_start;  ///< planned notes in start order, earlier notes first on a tie
  std::size_t next_start = 0;
  std::vector<std::unique_ptr<Sounding>> sounding;  ///< in mixing order
  std::uint64_t position = 0;
  std::array<float, kRun> run{};
  bool cut = false;  ///< notes stopped starting: the end is the last started note's
  /// Left with its effects ringing: from `ring_from` (where its last started
  /// note ends) the first whole grid step that stays quiet ends it.
  bool ringing = false;
  std::uint64_t ring_from = 0;
  std::uint64_t grid_phase = 0;  ///< a grid step starts where frame % 64 is this
  bool step_loud = false;        ///< the grid step under way has sounded
  float quiet_level = kLeftQuiet;
  std::uint64_t quiet_steps = 0;         ///< whole quiet grid steps in a row
  std::uint64_t quiet_steps_needed = 1;  ///< how many end the layer
  /// The studio profile: the effects ring on after the last note until the
  /// output stays below -100 dBFS for longer than a sound can hide inside them.
  bool rings_out = false;

  /// Ends a ringing layer at the first quiet whole grid step of `out`, the
  /// block from `position`; what follows its end in the block is silenced.
  void end_when_quiet(std::span<float> out, std::uint64_t first);

  void update_end();
  void render_notes(std::span<float> out);
  /// The studio profile's `@loop ... wrap`: the loop plays once through the
  /// effects and the high-pass, unheard, and the layer starts again from its
  /// first frame with them as that pass left them. It then ends at the loop's
  /// length with the tail of the pass before sounding at its start, as each
  /// time round when the loop repeats.
  void play_first_round();

  std::expected<void, RenderError> plan();
  std::expected<void, RenderError> fit(std::uint64_t start, std::uint64_t& part_frames) const;
  std::expected<void, RenderError> plan_sample(PlannedNote& planned);
  std::expected<SoundEntry*, RenderError> sound_entry(const std::string& name);
  std::expected<void, RenderError> prepare_tables(SoundEntry& entry);

  void start_due(std::uint64_t end);
  void play(Sounding& part, std::uint64_t first, std::uint64_t count, float* out);
};

std::expected<void, RenderError> LayerStream::State::plan() {
  NameStack names;
  if (auto expanded =
          flatten_into(layer, 0.0f, 0.0f, std::nullopt, layer_voicing(layer, bank), std::nullopt, bank, names, flat);
      !expanded) {
    return fail(std::move(expanded.error()));
  }
  // Every note is checked in flat-list order; the first error ends the
  // planning, and notes on voice sounds fail it only after all others.
  std::optional<std::string> first_voice_sound;
  planned.reserve(flat.size());
  for (const PlacedNote& placed : flat) {
    const song::Note& note = placed.note;
    auto entry = sound_entry(note.sound);
    if (!entry) return fail(std::move(entry.error()));
    if ((*entry)->voice_sound) {
      if (!first_voice_sound) first_voice_sound = note.sound;
      continue;
    }
    const song::Sound& sound = (*entry)->sound;
    PlannedNote next{&placed,
                     *entry,
                     note_variation(note.sound, note.start, note.pitch, sound),
                     song::seconds_to_frames(tempo.seconds_at(note.start)),
                     0,
                     0,
                     {}};
    if (!sound.samples.empty()) {
      if (auto sample = plan_sample(next); !sample) return fail(std::move(sample.error()));
    }
    if (!sound.harmonics.empty() || sound.noise != 0.0f) {
      if (auto ready = prepare_tables(**entry); !ready) return fail(std::move(ready.error()));
      next.note_frames = note_length_frames(tempo, note.start, note.duration());
      next.frames = saturating_add(next.note_frames, song::seconds_to_frames(sound.release.duration));
      if (auto fits = fit(next.start_frame, next.frames); !fits) return fail(std::move(fits.error()));
      (*entry)->frames = std::max((*entry)->frames, next.frames);
    }
    planned.push_back(next);
  }
  if (first_voice_sound) return fail(RenderError{VoiceSoundUnsupported{std::move(*first_voice_sound)}});

  for (const PlannedNote& note : planned) {
    for (const std::uint64_t part : {note.frames, note.sample.frames}) {
      if (part > 0) frames = std::max(frames, saturating_add(note.start_frame, part));
    }
  }
  if (limit) frames = *limit;
  // Checked before anything plays, so an absurd start fails at once.
  if (frames > kMaxLayerFrames) return fail(RenderError{TooLong{layer.name}});

  // What the voices of a sound share is worked out once, for its longest
  // note in any layer of the document.
  for (auto& [sound_name, entry] : sounds) {
    if (entry.frames == 0) continue;
    entry.controls = bank.shared_controls().get(sound_name, profile, entry.frames, [&] {
      return std::make_shared<const synth::FrameControls>(entry.sound, entry.vibrato_table, entry.tremolo_table,
                                                          entry.frames, profile);
    });
    // The same tables as the controls', so that the voices share their columns.
    entry.vibrato_table = entry.controls->vibrato_table();
    entry.tremolo_table = entry.controls->tremolo_table();
  }
  by_start.resize(planned.size());
  std::iota(by_start.begin(), by_start.end(), std::size_t{0});
  std::stable_sort(by_start.begin(), by_start.end(),
                   [this](std::size_t a, std::size_t b) { return planned[a].start_frame < planned[b].start_frame; });
  return {};
}

std::expected<void, RenderError> LayerStream::State::fit(std::uint64_t start, std::uint64_t& part_frames) const {
  if (limit) part_frames = start >= *limit ? 0 : std::min(part_frames, *limit - start);
  if (part_frames > 0 && saturating_add(start, part_frames) > kMaxLayerFrames) {
    return fail(RenderError{TooLong{layer.name}});
  }
  return {};
}

std::expected<void, RenderError> LayerStream::State::plan_sample(PlannedNote& next) {
  const song::Note& note = next.placed->note;
  const song::Sound& sound = next.sound->sound;
  const song::SampleZone& zone = *choose_zone(sound.samples, note.pitch);
  auto sample = load_sample(resolve_path(base_directory, text::path_from_utf8(zone.path)), samples, bank.samples());
  if (!sample) return fail(std::move(sample.error()));
  // A sample plays at its recorded speed at pitch 0, whatever the root.
  const Voicing& voicing = next.placed->voicing;
  const float speed = song::pitch_to_frequency_in(*voicing.tuning, note.pitch + next.variation.detune, voicing.root) /
                      song::pitch_to_frequency_in(*voicing.tuning, 0.0f, voicing.root);
  if (speed <= 0.0f || (*sample)->empty()) return {};
  SamplePart& part = next.sample;
  part.speed = speed;
  part.n = std::max<std::uint64_t>(1, song::saturating_u64(static_cast<float>((*sample)->size()) / speed));
  part.frames = part.n;
  if (auto fits = fit(next.start_frame, part.frames); !fits) return fail(std::move(fits.error()));
  part.sample = std::move(*sample);
  // At its recorded speed a sample plays as recorded in either profile.
  if (profile == song::Profile::Studio && speed != 1.0f) {
    auto& filtered = filtered_samples[{part.sample.get(), std::bit_cast<std::uint32_t>(speed)}];
    if (!filtered || filtered->size() < part.n) {
      filtered = std::make_shared<const std::vector<float>>(resample_band_limited(*part.sample, speed, part.n));
    }
    part.filtered = filtered;
  }
  return {};
}

std::expected<SoundEntry*, RenderError> LayerStream::State::sound_entry(const std::string& sound_name) {
  if (const auto found = sounds.find(sound_name); found != sounds.end()) return &found->second;
  auto sound = resolve_sound(bank, sound_name);
  if (!sound) return fail(std::move(sound.error()));
  // Only a document sound can name a voice preset.
  SoundEntry entry;
  entry.voice_sound = !sound->voice.empty();
  entry.sound = std::move(*sound);
  return &sounds.emplace(sound_name, std::move(entry)).first->second;
}

std::expected<void, RenderError> LayerStream::State::prepare_tables(SoundEntry& entry) {
  if (entry.tables_ready) return {};
  auto tables = resolve_waves(bank, entry.sound);
  if (!tables) return fail(std::move(tables.error()));
  entry.tables = std::move(*tables);
  if (profile == song::Profile::Studio) {
    auto studio = resolve_studio_waves(bank, entry.sound);
    if (!studio) return fail(std::move(studio.error()));
    entry.studio = std::move(*studio);
  }
  for (auto [modulation, table] :
       {std::pair{&entry.sound.vibrato, &entry.vibrato_table}, std::pair{&entry.sound.tremolo, &entry.tremolo_table}}) {
    if (!(modulation->depth > 0.0f)) continue;
    auto resolved = resolve_table(bank, modulation->wave.empty() ? std::string_view("sine") : modulation->wave);
    if (!resolved) return fail(std::move(resolved.error()));
    *table = std::move(*resolved);
  }
  entry.tables_ready = true;
  return {};
}

/// Starts the parts of every note that begins before frame `end`, keeping
/// the sounding parts in mixing order: flat-list order, a note's sample
/// before its voice, as the notes were written into the layer one by one.
void LayerStream::State::start_due(std::uint64_t end) {
  for (; next_start < by_start.size() && planned[by_start[next_start]].start_frame < end; ++next_start) {
    const std::size_t index = by_start[next_start];
    const PlannedNote& note = planned[index];
    for (const bool voice : {false, true}) {
      if ((voice ? note.frames : note.sample.frames) == 0) continue;
      auto part = std::make_unique<Sounding>();
      part->order = 2 * index + (voice ? 1 : 0);
      part->note = &note;
      part->frames = voice ? note.frames : note.sample.frames;
      const song::Note& written = note.placed->note;
      if (voice) {
        const song::Sound* sound = &note.sound->sound;
        std::optional<song::Sound> with_note_arpeggio;
        if (!written.arpeggio.offsets.empty()) {
          with_note_arpeggio = *sound;
          with_note_arpeggio->arpeggio = written.arpeggio;
          sound = &*with_note_arpeggio;
        }
        const Voicing& voicing = note.placed->voicing;
        part->voice.emplace(*sound, frequency_envelope(written, *voicing.tuning, voicing.root, note.variation.detune),
                            volume_envelope(written, note.variation.volume_factor), note.note_frames,
                            note.sound->tables, note.sound->vibrato_table, note.sound->tremolo_table,
                            note.sound->controls, note.sound->studio);
      } else {
        part->envelope = volume_envelope(written, note.variation.volume_factor);
      }
      const auto at = std::upper_bound(sounding.begin(), sounding.end(), part->order,
                                       [](std::size_t order, const auto& other) { return order < other->order; });
      sounding.insert(at, std::move(part));
    }
  }
}

/// Adds `count` values of `part` from its value `first` at `out`.
void LayerStream::State::play(Sounding& part, std::uint64_t first, std::uint64_t count, float* out) {
  const PlannedNote& note = *part.note;
  while (count > 0) {
    const std::span values(run.data(), std::min<std::uint64_t>(run.size(), count));
    std::size_t made = values.size();
    if (part.voice) {
      made = part.voice->render(values);
      if (made == 0) {  // the voice has ended early: nothing more to add
        part.done = part.frames;
        return;
      }
    } else if (note.sample.filtered) {
      play_with_volume(*note.sample.filtered, note.sample.n, part.envelope, note.sound->sound.volume, first, values);
    } else {
      resample_with_volume(*note.sample.sample, note.sample.speed, note.sample.n, part.envelope,
                           note.sound->sound.volume, first, values);
    }
    if (profile == song::Profile::Studio) fade_out(part.frames, first, values.first(made));
    add_panned(values.data(), made, gains, out);
    out += 2 * made;
    first += made;
    count -= made;
    part.done += made;
  }
}

LayerStream::LayerStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
LayerStream::LayerStream(LayerStream&&) noexcept = default;
LayerStream& LayerStream::operator=(LayerStream&&) noexcept = default;
LayerStream::~LayerStream() = default;

std::expected<LayerStream, RenderError> LayerStream::plan(const track::Layer& layer, const DocumentBank& bank,
                                                          const std::optional<std::filesystem::path>& base_directory,
                                                          const song::Tempo& tempo, song::Profile profile) {
  auto state = std::make_unique<State>(layer, bank, base_directory, tempo, profile);
  if (profile == song::Profile::Studio) state->dc_blocker.emplace();
  state->name = layer.name;
  if (auto planned = state->plan(); !planned) return fail(std::move(planned.error()));
  return LayerStream(std::move(state));
}

void LayerStream::set_effects(EffectChain effects) {
  State& s = *state_;
  s.effects.emplace(std::move(effects));
  if (s.profile != song::Profile::Studio) return;
  if (s.layer_loop && s.layer_loop->wrap && s.position == 0 && !s.cut) {
    s.play_first_round();
    return;
  }
  if (s.effects->empty()) return;
  s.rings_out = true;
  s.quiet_level = kTailQuiet;
  // One more step than the chain's memory: an echo still on its way out of a
  // delay line has then had its time to come back.
  s.quiet_steps_needed = (s.effects->memory_frames() + kLayerGrid - 1) / kLayerGrid + 1;
  s.update_end();
}

std::uint64_t LayerStream::frames() const { return state_->frames; }

bool LayerStream::ends_known() const { return !state_->ringing; }

std::uint64_t LayerStream::position() const { return state_->position; }

const std::string& LayerStream::name() const { return state_->name; }

void LayerStream::State::render_notes(std::span<float> out) {
  const std::uint64_t first = position;
  const std::uint64_t end = first + out.size() / 2;
  // The parts are added a slice at a time, so that the slice stays in the
  // processor's nearest cache while every sounding part adds to it.
  for (std::uint64_t from = first; from < end; from += kSlice) {
    const std::uint64_t to = std::min(end, from + kSlice);
    float* slice = out.data() + 2 * (from - first);
    std::fill(slice, slice + 2 * (to - from), 0.0f);
    start_due(to);
    for (const auto& part : sounding) {
      // A part is only ever asked for its next values, where the last slice stopped.
      const std::uint64_t begin = std::max(part->note->start_frame, from);
      const std::uint64_t stop = std::min(part->note->start_frame + part->frames, to);
      if (begin < stop) play(*part, part->done, stop - begin, slice + 2 * (begin - from));
    }
    std::erase_if(sounding, [](const auto& part) { return part->done >= part->frames; });
  }
  position = end;
}

void LayerStream::render(std::span<float> out) {
  State& s = *state_;
  const std::uint64_t first = s.position;
  s.render_notes(out);
  if (s.effects) s.effects->process(out);
  if (s.dc_blocker) s.dc_blocker->process(out);
  if (s.ringing) s.end_when_quiet(out, first);
}

void LayerStream::State::play_first_round() {
  constexpr std::uint64_t kBlock = 4096;
  std::vector<float> block(2 * kBlock);
  while (position < frames) {
    const std::span<float> out(block.data(), 2 * std::min(kBlock, frames - position));
    render_notes(out);
    effects->process(out);
    dc_blocker->process(out);
  }
  position = 0;
  next_start = 0;
  sounding.clear();
}

void LayerStream::State::end_when_quiet(std::span<float> out, std::uint64_t first) {
  const std::uint64_t count = out.size() / 2;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t frame = first + k;
    if ((frame + kLayerGrid - grid_phase) % kLayerGrid == 0) step_loud = frame < ring_from;
    if (frame < ring_from) continue;
    step_loud = step_loud || !(std::fabs(out[2 * k]) < quiet_level && std::fabs(out[2 * k + 1]) < quiet_level);
    if ((frame + 1 + kLayerGrid - grid_phase) % kLayerGrid != 0) continue;
    quiet_steps = step_loud ? 0 : quiet_steps + 1;
    if (quiet_steps < quiet_steps_needed) continue;
    frames = frame + 1;
    ringing = false;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(2 * (k + 1)), out.end(), 0.0f);
    return;
  }
}

EffectChain* LayerStream::effects() { return state_->effects ? &*state_->effects : nullptr; }

/// The end after notes were dropped, stopped or moved: the last frame a
/// remaining note writes, or the loop's length while the layer was never cut.
void LayerStream::State::update_end() {
  std::uint64_t end = 0;
  for (const std::size_t index : by_start) {
    const PlannedNote& note = planned[index];
    for (const std::uint64_t part : {note.frames, note.sample.frames}) {
      if (part > 0) end = std::max(end, saturating_add(note.start_frame, part));
    }
  }
  if (limit && !cut) end = *limit;
  frames = end;
  if (rings_out && end > 0) {
    // The end is found while playing; until then it is this far at most.
    ringing = true;
    ring_from = end;
    grid_phase = 0;
    step_loud = true;
    quiet_steps = 0;
    frames = std::max(end, std::min(saturating_add(end, kLongestTail), kMaxLayerFrames));
  }
}

void LayerStream::advance_to(std::uint64_t frame) {
  State& s = *state_;
  if (frame <= s.position) return;
  const auto note_end = [&s](std::size_t index) {
    const PlannedNote& note = s.planned[index];
    return std::max(saturating_add(note.start_frame, note.frames),
                    saturating_add(note.start_frame, note.sample.frames));
  };
  // A note silent by `frame` is never started; the rest keep their order.
  const auto first = s.by_start.begin() + static_cast<std::ptrdiff_t>(s.next_start);
  s.by_start.erase(std::remove_if(first, s.by_start.end(),
                                  [&](std::size_t index) {
                                    return s.planned[index].start_frame < frame && note_end(index) <= frame;
                                  }),
                   s.by_start.end());
  s.update_end();
  // Nothing sounds before the earliest note still due, so rendering starts there.
  if (s.sounding.empty()) {
    std::uint64_t earliest = frame;
    if (s.next_start < s.by_start.size())
      earliest = std::min(earliest, s.planned[s.by_start[s.next_start]].start_frame);
    s.position = std::max(s.position, earliest);
  }
  std::vector<float> scratch;
  while (s.position < frame) {
    scratch.resize(2 * std::min<std::uint64_t>(kRun, frame - s.position));
    s.render_notes(scratch);
  }
}

void LayerStream::start_at(std::uint64_t frame) {
  State& s = *state_;
  if (frame <= s.position) return;
  if (!s.sounding.empty()) {
    advance_to(frame);
    return;
  }
  const auto first = s.by_start.begin() + static_cast<std::ptrdiff_t>(s.next_start);
  s.by_start.erase(
      std::remove_if(first, s.by_start.end(), [&](std::size_t index) { return s.planned[index].start_frame < frame; }),
      s.by_start.end());
  s.update_end();
  s.position = frame;
}

void LayerStream::stop_starting_at(std::uint64_t frame) {
  State& s = *state_;
  const auto first = s.by_start.begin() + static_cast<std::ptrdiff_t>(s.next_start);
  s.by_start.erase(
      std::remove_if(first, s.by_start.end(), [&](std::size_t index) { return s.planned[index].start_frame >= frame; }),
      s.by_start.end());
  s.cut = true;
  s.update_end();
}

void LayerStream::leave_at(std::uint64_t frame, std::uint64_t grid_phase) {
  State& s = *state_;
  const std::uint64_t uninterrupted = s.frames;
  stop_starting_at(frame);
  // A studio tail already rings from the new end.
  if (!s.effects || s.rings_out || s.frames >= uninterrupted) return;
  s.ringing = true;
  s.ring_from = s.frames;
  s.grid_phase = grid_phase % kLayerGrid;
  // A grid step already under way when the notes end is not a whole quiet one.
  s.step_loud = true;
  s.frames = uninterrupted;
}

void LayerStream::retime_from(float beat, std::uint64_t frame, const song::Tempo& tempo) {
  State& s = *state_;
  const std::uint64_t origin = song::seconds_to_frames(tempo.seconds_at(beat));
  const auto place = [&](float at) {
    const std::uint64_t f = song::seconds_to_frames(tempo.seconds_at(at));
    return saturating_add(frame, f > origin ? f - origin : 0);
  };
  if (s.layer_loop && s.layer_loop->length >= beat) s.limit = place(s.layer_loop->length);
  for (std::size_t n = s.next_start; n < s.by_start.size(); ++n) {
    PlannedNote& note = s.planned[s.by_start[n]];
    const song::Note& written = note.placed->note;
    if (!(written.start >= beat)) continue;
    note.start_frame = place(written.start);
    if (const song::Sound& sound = note.sound->sound; !sound.harmonics.empty() || sound.noise != 0.0f) {
      note.note_frames = note_length_frames(tempo, written.start, written.duration());
      note.frames = saturating_add(note.note_frames, song::seconds_to_frames(sound.release.duration));
      if (s.limit) note.frames = note.start_frame >= *s.limit ? 0 : std::min(note.frames, *s.limit - note.start_frame);
    }
    if (note.sample.n > 0) {
      note.sample.frames = note.sample.n;
      if (s.limit) {
        note.sample.frames =
            note.start_frame >= *s.limit ? 0 : std::min(note.sample.frames, *s.limit - note.start_frame);
      }
    }
  }
  const auto first = s.by_start.begin() + static_cast<std::ptrdiff_t>(s.next_start);
  std::stable_sort(first, s.by_start.end(), [&s](std::size_t a, std::size_t b) {
    return s.planned[a].start_frame < s.planned[b].start_frame ||
           (s.planned[a].start_frame == s.planned[b].start_frame && a < b);
  });
  s.update_end();
}

std::expected<LayerBuffer, RenderError> render_layer(const track::Layer& layer, const DocumentBank& bank,
                                                     const std::optional<std::filesystem::path>& base_directory,
                                                     const song::Tempo& tempo) {
  auto stream = LayerStream::plan(layer, bank, base_directory, tempo);
  if (!stream) return fail(std::move(stream.error()));
  LayerBuffer buffer = silent_buffer(2 * stream->frames());
  stream->render(buffer);
  return buffer;
}

}  // namespace melodrome::render
