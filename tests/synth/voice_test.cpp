/*
 * Checks Voice against the literal ReferenceVoice, requiring the same bits whether frames are
 * taken one at a time, in blocks of several sizes, or both mixed. It also covers voices that read
 * FrameControls shared per sound, and requires that producing frames allocates nothing. Note holds
 * a sound, its tables, the note length and its frequency and volume curves, and builds either a
 * Voice or a ReferenceVoice from the same data. The remaining tests follow single behaviours:
 * envelope stages, level, noise, stepped and pulse oscillators, the filter, modulation and pitch.
 * They measure pitch from interpolated zero crossings.
 */
#include "src/synth/voice.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "src/song/float_math.hpp"
#include "src/song/frames.hpp"
#include "src/synth/wave_table.hpp"
#include "src/synth/waveforms.hpp"
#include "tests/synth/reference_voice.hpp"

#include "tests/replaced_new.hpp"

namespace melodrome::synth {
namespace {

using song::Curve;
using song::Harmonic;
using song::Sound;
using song::WavePoint;

// kTableSize entries, the size the other tables here are built at.
WaveTable sine() { return *standard_waveform("sine", kTableSize); }
/// A table that reads 1 at every phase: the voice's output then shows its
/// levels directly.
WaveTable ones() { return WaveTable(kTableSize, 1.0f); }

/// A note as the renderer sets it up, with a constant frequency and level
/// unless curves are given.
struct Note {
  Sound sound;
  std::vector<WaveTable> tables;
  // One second at 44100 Hz.
  std::uint64_t frames = 44100;
  std::vector<WavePoint> frequency = {{0.0f, 440.0f, Curve::linear()}};
  std::vector<WavePoint> volume = {{0.0f, 1.0f, Curve::linear()}};
  WaveTable vibrato_table;
  WaveTable tremolo_table;

  // The modulation tables once shared, as a layer shares them between the
  // voices of a sound.
  SharedTable vibrato;
  SharedTable tremolo;

  // An empty table becomes no table, which matches how ReferenceVoice treats an empty modulation
  // table.
  static SharedTable own(const WaveTable& t) { return t.empty() ? nullptr : std::make_shared<const WaveTable>(t); }
  // Must run before controls() and voice(controls), so that the controls and the voice hold the
  // same table pointers.
  void share_tables() {
    vibrato = own(vibrato_table);
    tremolo = own(tremolo_table);
  }

  // With controls, the voice gets the tables shared with those controls; without them, each call
  // makes fresh copies.
  Voice voice(std::shared_ptr<const FrameControls> controls = nullptr) const {
    if (controls) {
      return Voice(sound, frequency, volume, frames, std::make_shared<const std::vector<WaveTable>>(tables), vibrato,
                   tremolo, std::move(controls));
    }
    return Voice(sound, frequency, volume, frames, std::make_shared<const std::vector<WaveTable>>(tables),
                 own(vibrato_table), own(tremolo_table));
  }
  /// Controls shared by the voices of `of` over `count` frames.
  std::shared_ptr<const FrameControls> controls(const Sound& of, std::uint64_t count) const {
    return std::make_shared<const FrameControls>(of, vibrato, tremolo, count);
  }
  testing::ReferenceVoice reference() const {
    // Aggregate initialisation in ReferenceVoice's field order.
    return {sound, frequency, volume, frames, tables, vibrato_table, tremolo_table};
  }
};

/// One harmonic of weight 1 on `table`.
Note plain(WaveTable table, std::uint64_t frames = 44100) {
  Note note;
  note.sound.harmonics = {Harmonic{"sine", 1.0f, 1.0f, 0.0f}};
  note.tables = {std::move(table)};
  note.frames = frames;
  return note;
}

// Takes frames until next() returns nullopt.
std::vector<float> render_by_next(Voice voice) {
  std::vector<float> out;
  while (const auto v = voice.next()) out.push_back(*v);
  EXPECT_FALSE(voice.next());  // stays ended
  return out;
}

std::vector<float> render(const Note& note) { return render_by_next(note.voice()); }

/// The voice's frames, asked for `block` at a time.
std::vector<float> render_by_block(Voice voice, std::size_t block) {
  std::vector<float> out;
  std::vector<float> buffer(block);
  // render returns how many frames it wrote; 0 ends the loop.
  while (const std::size_t written = voice.render(buffer)) {
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
  }
  return out;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
      // Reports only the first frame that differs, to keep failure output short.
      ADD_FAILURE() << "first difference at frame " << i << ": " << a[i] << " vs " << b[i];
      return false;
    }
  }
  return true;
}

/// Frequency in Hz over frames [begin, end), from the rising zero crossings
/// (interpolated between frames).
double measured_frequency(const std::vector<float>& out, std::size_t begin, std::size_t end) {
  std::vector<double> crossings;
  for (std::size_t i = begin + 1; i < end; ++i) {
    if (out[i - 1] < 0.0f && out[i] >= 0.0f) {
      const double a = out[i - 1];
      const double b = out[i];
      // Linear interpolation: the zero lies at the fraction −a/(b − a) of the way from frame i − 1
      // to frame i.
      crossings.push_back(static_cast<double>(i - 1) + (-a / (b - a)));
    }
  }
  if (crossings.size() < 2) return 0.0;
  // There are crossings − 1 full cycles between the first and last crossing. Example: 101
  // crossings 10000 frames apart give 100/10000·44100 = 441 Hz.
  return static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front()) * 44100.0;
}

// --- The fast voice against the literal one ---------------------------------

std::vector<std::pair<std::string, Note>> varied_notes() {
  std::vector<std::pair<std::string, Note>> notes;

  notes.emplace_back("plain sine", plain(sine(), 4000));

  Note instrument = plain(sine(), 9000);  // the default instrument's shape
  instrument.sound.attack = {0.004f, Curve::linear()};
  instrument.sound.decay = {0.04f, Curve::ease()};
  instrument.sound.volume = 0.4f;
  notes.emplace_back("default instrument", instrument);

  Note rich;
  rich.frames = 20000;
  // Five harmonics but only four table entries: "missing" has an empty table and the fifth has
  // none, so both are silent. The −1.5 multiplier runs its phase backwards.
  rich.sound.harmonics = {{"saw", 1.0f, 0.5f, 0.0f},
                          {"sine", 2.0f, 0.25f, 0.0f},
                          {"pulse", 3.0f, 0.2f, 0.3f},
                          {"missing", 0.5f, 0.7f, 0.0f},
                          {"sine", -1.5f, 0.1f, 0.0f}};
  rich.tables = {*standard_waveform("saw", 256), sine(), pulse_table(0.3f), {}};  // 5th absent
  rich.sound.attack = {0.01f, Curve::ease_in_only()};
  rich.sound.decay = {0.1f, Curve::ease_out_only()};
  rich.sound.release = {0.05f, Curve::ease()};
  rich.sound.sustain = 0.8f;
  rich.sound.filter_cutoff = 800.0f;
  rich.sound.filter_env_amount = 3000.0f;
  rich.sound.filter_envelope = {0.2f, Curve::ease()};
  rich.sound.vibrato = {"", 5.5f, 0.3f};
  rich.vibrato_table = sine();
  rich.sound.tremolo = {"triangle", 3.0f, 0.4f};
  rich.tremolo_table = *standard_waveform("triangle", 256);
  rich.frequency = {{0.0f, 220.0f, Curve::ease()}, {0.5f, 330.0f, Curve::linear()}, {1.0f, 300.0f, Curve::linear()}};
  // Two points at 0.3 make a step in the volume curve.
  rich.volume = {{0.0f, 0.2f, Curve::ease_out_only()},
                 {0.3f, 1.0f, Curve::linear()},
                 {0.3f, 0.6f, Curve::linear()},
                 {0.9f, 0.9f, Curve::linear()}};
  notes.emplace_back("rich", rich);

  Note effects = plain(sine(), 15000);
  effects.sound.harmonics.push_back({"square", 1.01f, 0.6f, 0.5f});
  effects.tables.push_back(pulse_table(0.5f));
  effects.sound.noise = 0.3f;
  effects.sound.steps = 7;
  // The sweep is negative, so the 0.5 duty narrows towards 0.15 over the note.
  effects.sound.duty_sweep = -0.35f;
  effects.sound.distortion = 2.5f;
  effects.sound.slide_amount = -7.0f;
  effects.sound.slide_time = 0.2f;
  effects.sound.arpeggio = {{0.0f, 4.0f, 7.0f, 12.0f}, 12.0f};
  effects.sound.release = {0.1f, Curve::ease_in_only()};
  effects.sound.filter_cutoff = 5000.0f;  // no envelope: a fixed cutoff
  effects.sound.filter_env_amount = -2000.0f;
  notes.emplace_back("noise, steps, sweep, distortion, slide, arpeggio", effects);

  Note empty_modulation = plain(*standard_waveform("hill", 256), 3000);
  empty_modulation.sound.vibrato = {"", 4.0f, 0.5f};  // depth but no table
  empty_modulation.sound.tremolo = {"", 4.0f, 0.7f};
  empty_modulation.sound.slide_time = 0.5f;  // a slide of 0 semitones
  // Offsets at rate 0 never reach the pitch.
  empty_modulation.sound.arpeggio = {{3.0f}, 0.0f};
  notes.emplace_back("modulations that change nothing", empty_modulation);

  Note long_decay = plain(sine(), 2000);
  long_decay.sound.decay = {0.1f, Curve::linear()};  // longer than the note
  long_decay.sound.release = {0.02f, Curve::linear()};
  long_decay.sound.attack = {0.2f, Curve::ease()};  // longer than the note too
  notes.emplace_back("stages longer than the note", long_decay);

  // Zero note frames, so all that is heard is the 441-frame release.
  Note release_only = plain(sine(), 0);
  release_only.sound.release = {0.01f, Curve::ease()};
  notes.emplace_back("no note, only a release", release_only);

  Note bent = plain(*standard_waveform("triangle", 256), 5000);
  // Two points at 0.5 make the pitch jump from 1000 Hz to 50 Hz.
  bent.frequency = {{0.0f, 100.0f, Curve::linear()},
                    {0.5f, 1000.0f, Curve::ease()},
                    {0.5f, 50.0f, Curve::ease_in_only()},
                    {1.0f, 2000.0f, Curve::linear()}};
  bent.sound.filter_cutoff = 300.0f;
  bent.sound.filter_envelope = {0.5f, Curve::linear()};  // longer than the note
  bent.sound.filter_env_amount = 8000.0f;
  notes.emplace_back("bent pitch, slow filter", bent);

  Note backwards = plain(*standard_waveform("saw", 256), 6000);  // the phase turns back below 0
  // The frequency falls linearly and crosses 0 Hz a quarter of the way through the note.
  backwards.frequency = {{0.0f, 300.0f, Curve::linear()}, {1.0f, -900.0f, Curve::linear()}};
  backwards.sound.harmonics.push_back({"sine", 3.0f, 0.5f, 0.0f});
  backwards.tables.push_back(sine());
  notes.emplace_back("pitch falling below zero", backwards);

  return notes;
}

TEST(Voice, MatchesTheLiteralVoiceFrameByFrameAndInBlocks) {
  for (const auto& [name, note] : varied_notes()) {
    SCOPED_TRACE(name);
    std::vector<float> expected;
    auto reference = note.reference();
    while (const auto v = reference.next()) expected.push_back(*v);

    const std::vector<float> by_next = render(note);
    EXPECT_TRUE(same_bits(by_next, expected));
    EXPECT_EQ(note.voice().total_frames(), expected.size());

    // Block sizes include 1, 37 (which does not divide the note), and one larger than the whole
    // note.
    for (std::size_t block : {std::size_t{1}, std::size_t{37}, std::size_t{4096}, expected.size() + 5}) {
      Voice voice = note.voice();
      std::vector<float> by_block;
      std::vector<float> buffer(block);
      while (const std::size_t written = voice.render(buffer)) {
        by_block.insert(by_block.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
      }
      EXPECT_TRUE(voice.ended());
      EXPECT_FALSE(voice.next());
      EXPECT_TRUE(same_bits(by_block, expected)) << "blocks of " << block;
    }
  }
}

TEST(Voice, SharedControlsGiveTheSameFrames) {
  // Controls worked out once per sound, over the longest note or fewer
  // frames, or for a sound that differs in one part: the voice reads what
  // matches and works out the rest, and its frames stay the literal ones.
  for (auto [name, note] : varied_notes()) {
    SCOPED_TRACE(name);
    // Sets a moving arpeggio and tremolo so that the pitch and tremolo columns have values worth
    // sharing.
    note.sound.arpeggio = {{0.0f, 3.0f, 7.0f}, 9.0f};
    note.sound.tremolo = {"triangle", 6.0f, 0.3f};
    note.tremolo_table = *standard_waveform("triangle", 256);
    note.share_tables();
    std::vector<float> expected;
    auto reference = note.reference();
    while (const auto v = reference.next()) expected.push_back(*v);
    const std::uint64_t total = expected.size();

    // Differs from the note's sound in an input of every column, so none of the built controls
    // match it.
    Sound other = note.sound;  // every part differs
    // Index 1 exists because the arpeggio was set to three offsets above.
    other.arpeggio.offsets[1] = 4.0f;
    other.attack.duration += 0.001f;
    other.decay.duration += 0.001f;
    other.release.curve = Curve::linear();
    other.filter_env_amount += 1.0f;
    other.tremolo.depth = 0.5f;
    const struct {
      const char* what;
      Sound sound;
      std::uint64_t frames;
    } cases[] = {{"whole note", note.sound, total},
                 {"longer note", note.sound, total + 1000},
                 {"first half", note.sound, total / 2},
                 {"no frames", note.sound, 0},
                 {"another sound", other, total}};
    for (const auto& c : cases) {
      const auto controls = note.controls(c.sound, c.frames);
      EXPECT_TRUE(same_bits(render_by_next(note.voice(controls)), expected)) << c.what;
      for (std::size_t block : {std::size_t{37}, std::size_t{4096}}) {
        EXPECT_TRUE(same_bits(render_by_block(note.voice(controls), block), expected))
            << c.what << ", blocks of " << block;
      }
    }
    // A voice with its own tables cannot read controls built over others.
    Note own_tables = note;
    // share_tables makes new pointers here, unlike the ones the controls were built with.
    own_tables.share_tables();
    EXPECT_TRUE(same_bits(render_by_block(own_tables.voice(note.controls(note.sound, total)), 4096), expected));
  }
}

TEST(Voice, ProducingFramesAllocatesNothing) {
  for (const auto& [name, note] : varied_notes()) {
    Voice by_next = note.voice();
    Voice by_block = note.voice();
    std::vector<float> buffer(1000);
    // Both voices are built before counting, so only next() and render() are measured.
    const std::size_t before = testing_memory::allocations.load();
    float sum = 0.0f;
    while (const auto v = by_next.next()) sum += *v;
    while (by_block.render(buffer) > 0) sum += buffer[0];
    EXPECT_EQ(testing_memory::allocations.load(), before) << name;
    EXPECT_FALSE(std::isnan(sum)) << name;
  }
}

TEST(Voice, BlocksAndSingleFramesMix) {
  const auto notes = varied_notes();
  const Note& note = notes[2].second;  // rich
  const std::vector<float> expected = render(note);
  Voice voice = note.voice();
  std::vector<float> mixed;
  std::vector<float> buffer(100);
  // One next() and then one block of 100 per turn, until the voice ends.
  while (!voice.ended()) {
    if (const auto v = voice.next()) mixed.push_back(*v);
    const std::size_t written = voice.render(buffer);
    mixed.insert(mixed.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
  }
  EXPECT_TRUE(same_bits(mixed, expected));
}

// --- Envelope stages ---------------------------------------------------------

TEST(Voice, AttackRisesOver176FramesAtFourMilliseconds) {
  // The ones table and a linear attack make the output equal to half the attack level.
  Note note = plain(ones(), 1000);
  note.sound.attack = {0.004f, Curve::linear()};
  const auto out = render(note);
  ASSERT_EQ(out.size(), 1000u);
  // 0.004 s is 176.4 frames, cut to 176; frame n is n/176 of full level.
  for (std::size_t n = 0; n < 176; ++n) {
    EXPECT_EQ(out[n], static_cast<float>(n) / 176.0f * 0.5f) << n;
  }
  EXPECT_EQ(out[175] < 0.5f, true);
  EXPECT_EQ(out[176], 0.5f);
  EXPECT_EQ(out[999], 0.5f);
}

TEST(Voice, DecayFadesTheNotesLastFrames) {
  Note note = plain(ones(), 44100);
  note.sound.decay = {0.04f, Curve::ease()};  // 1764 frames
  const auto out = render(note);
  ASSERT_EQ(out.size(), 44100u);
  // The decay's x first becomes positive after frame 44100 − 1764 = 42336.
  for (std::size_t n = 0; n <= 42336; ++n) ASSERT_EQ(out[n], 0.5f) << n;
  EXPECT_LT(out[42337], 0.5f);
  for (std::size_t n = 42338; n < 44100; ++n) ASSERT_LT(out[n], out[n - 1]) << n;
  // At the last frame, x = 1763.
  EXPECT_EQ(out[44099], song::shape(Curve::ease(), 1.0f - 1763.0f / 1764.0f) * 0.5f);
}

TEST(Voice, DecayLongerThanTheNoteStartsBelowFullLevel) {
  Note note = plain(ones(), 882);
  note.sound.decay = {0.04f, Curve::ease()};  // 1764 frames, twice the note
  const auto out = render(note);
  // x = (1764 - 882) + 0 = 882: half way through the decay at the first frame.
  EXPECT_EQ(out.front(), song::shape(Curve::ease(), 0.5f) * 0.5f);
  EXPECT_LT(out.front(), 0.5f);
}

TEST(Voice, ReleaseAddsItsFramesAfterTheNote) {
  const struct {
    float release;
    float decay;
    std::size_t frames;
  } cases[] = {{0.0f, 0.0f, 44100},
               {0.5f, 0.0f, 66150},
               {0.5f, 0.04f, 66150},
               // 440.56 frames: a release is cut to whole frames, never rounded up.
               {0.00999f, 0.0f, 44100 + 440}};
  for (const auto& c : cases) {
    Note note = plain(ones(), 44100);
    note.sound.release = {c.release, Curve::linear()};
    note.sound.decay = {c.decay, Curve::ease()};
    EXPECT_EQ(note.voice().total_frames(), c.frames);
    const auto out = render(note);
    ASSERT_EQ(out.size(), c.frames) << "release " << c.release;
    for (std::size_t k = 0; 44100 + k < out.size(); k += 1000) {
      // With a decay the note has faded out already: the release is silent.
      const float expected = c.decay > 0.0f ? 0.0f : (1.0f - static_cast<float>(k) / 22050.0f) * 0.5f;
      EXPECT_EQ(out[44100 + k], expected) << "release frame " << k << ", decay " << c.decay;
    }
  }
}

TEST(Voice, EmptyNotesAndSilentSounds) {
  Note nothing = plain(sine(), 0);
  EXPECT_FALSE(nothing.voice().next());
  EXPECT_EQ(nothing.voice().total_frames(), 0u);

  // Default Note has no harmonics and no noise, so every frame is 0.
  Note silent;  // no harmonics, no noise
  silent.frames = 500;
  silent.sound.release = {0.01f, Curve::ease()};
  const auto out = render(silent);
  // The 0.01 s release adds 441 frames.
  ASSERT_EQ(out.size(), 941u);  // 500 + 441
  for (float v : out) EXPECT_EQ(v, 0.0f);

  Note missing_table = plain({}, 300);  // a harmonic without a table is silent
  for (float v : render(missing_table)) EXPECT_EQ(v, 0.0f);
}

// --- Mix and level -------------------------------------------------------------

TEST(Voice, LevelIsHalfTheProductOfEveryGain) {
  Note note = plain(ones(), 100);
  note.sound.harmonics[0].weight = 0.8f;
  note.sound.sustain = 0.5f;
  note.sound.volume = 0.75f;
  note.volume = {{0.0f, 0.5f, Curve::linear()}};
  // Terms in order: tremolo 1, sustain times weight (0.5·0.8), sound volume 0.75, volume curve
  // 0.5, and the fixed halving 0.5; the product is 0.075.
  const float expected = 1.0f * (0.5f * 0.8f) * 0.75f * 0.5f * 0.5f;
  for (float v : render(note)) ASSERT_EQ(v, expected);

  note.sound.distortion = 1.0f;
  // A distortion of 1 drives tanh by 1 + 1 = 2.
  const float distorted = 1.0f * (0.5f * song::math::tanh(0.8f * 2.0f)) * 0.75f * 0.5f * 0.5f;
  for (float v : render(note)) ASSERT_EQ(v, distorted);
}

TEST(Voice, EveryVoiceStartsTheSameNoise) {
  Note note;
  note.frames = 2000;
  note.sound.noise = 1.0f;
  const auto first = render(note);
  EXPECT_TRUE(same_bits(first, render(note)));
  std::uint32_t state = 0x12345678;
  for (std::size_t n = 0; n < 3; ++n) {
    // The same seed and step as the reference voice; with no harmonics each frame is half the
    // noise value.
    state = state * 1103515245u + 12345u;
    EXPECT_EQ(first[n], (static_cast<float>(state >> 16) / 32768.0f - 1.0f) * 0.5f) << n;
  }
  for (float v : first) {
    EXPECT_GE(v, -0.5f);
    EXPECT_LT(v, 0.5f);
  }
}

// --- Oscillators -------------------------------------------------------------

TEST(Voice, FourStepsHoldASineOnFourPhases) {
  Note note = plain(sine(), 44100);
  note.sound.steps = 4;
  note.frequency = {{0.0f, 100.0f, Curve::linear()}};
  const WaveTable table = sine();
  // Four steps hold the phase at quarter cycles, which read these four table indices.
  const std::set<float> allowed = {0.5f * table[0], 0.5f * table[64], 0.5f * table[128], 0.5f * table[192]};
  std::set<float> seen;
  for (float v : render(note)) {
    EXPECT_TRUE(allowed.contains(v)) << v;
    seen.insert(v);
  }
  // All four held values must actually occur.
  EXPECT_EQ(seen, allowed);
}

TEST(Voice, DutySweepWidensThePulseUntilTheNoteEnds) {
  // 441 Hz: a cycle is 100 frames, so the share of high frames in a cycle
  // shows the pulse width.
  Note note = plain({}, 44100);
  // A pulse harmonic needs no table: plain({}) leaves it without one.
  note.sound.harmonics[0].duty = 0.5f;
  note.sound.duty_sweep = 0.4f;
  note.sound.release = {0.5f, Curve::linear()};
  note.frequency = {{0.0f, 441.0f, Curve::linear()}};
  const auto out = render(note);
  const auto high_in_cycle = [&](std::size_t start) {
    int high = 0;
    for (std::size_t n = start; n < start + 100; ++n) high += out[n] > 0.0f ? 1 : 0;
    return high;
  };
  EXPECT_NEAR(high_in_cycle(0), 50, 1);
  // Halfway through, q = 0.5, so the width is 0.5 + 0.4·0.5 = 0.7, which gives 70 high frames out
  // of 100.
  EXPECT_NEAR(high_in_cycle(22050), 70, 1);
  EXPECT_NEAR(high_in_cycle(44000), 90, 1);
  EXPECT_NEAR(high_in_cycle(44100), 90, 1);  // the release keeps the last width
  EXPECT_NEAR(high_in_cycle(60000), 90, 1);
  // Weight 1 halved gives ±0.5 on every frame.
  for (std::size_t n = 0; n < 44100; ++n) ASSERT_EQ(std::fabs(out[n]), 0.5f) << n;

  // Without a sweep the harmonic reads its table, whatever that holds.
  Note fixed = note;
  fixed.sound.duty_sweep = 0.0f;
  fixed.tables = {sine()};
  Note plain_sine = fixed;
  plain_sine.sound.harmonics[0].duty = 0.0f;
  EXPECT_TRUE(same_bits(render(fixed), render(plain_sine)));
}

// --- Filter ----------------------------------------------------------------

TEST(Voice, FilterActsOnlyWithACutoff) {
  const Note bare = plain(sine(), 5000);
  const auto unfiltered = render(bare);
  // A cutoff of zero or below leaves the filter off, whatever the envelope is.
  for (float cutoff : {0.0f, -5.0f}) {
    Note note = bare;
    note.sound.filter_cutoff = cutoff;
    note.sound.filter_env_amount = 4000.0f;
    note.sound.filter_envelope = {0.05f, Curve::ease()};
    EXPECT_TRUE(same_bits(render(note), unfiltered)) << "cutoff " << cutoff;
  }

  // An envelope amount without an envelope duration changes nothing.
  Note fixed = bare;
  fixed.sound.filter_cutoff = 1000.0f;
  Note with_amount = fixed;
  with_amount.sound.filter_env_amount = 3000.0f;
  EXPECT_TRUE(same_bits(render(with_amount), render(fixed)));
  with_amount.sound.filter_envelope = {0.05f, Curve::ease()};
  EXPECT_FALSE(render(with_amount) == render(fixed));

  // One pole: the first output moves alpha of the way from 0 to the input.
  Note constant = plain(ones(), 10);
  constant.sound.filter_cutoff = 1000.0f;
  // The one-pole coefficient for 1000 Hz at 44100 Hz.
  const float alpha = 1.0f - song::math::exp(-kTwoPi * 1000.0f / 44100.0f);
  const auto out = render(constant);
  // The filter state starts at 0, so the first output is alpha times the input of 0.5.
  EXPECT_EQ(out[0], 0.5f * alpha);
  EXPECT_EQ(out[1], out[0] + (0.5f - out[0]) * alpha);
}

// --- Modulation and pitch ------------------------------------------------------

TEST(Voice, ModulationsWithoutTablesOrRates) {
  const Note bare = plain(sine(), 5000);
  const auto reference = render(bare);

  Note vibrato = bare;  // depth, but nothing to read: adds nothing
  vibrato.sound.vibrato = {"", 5.0f, 0.5f};
  EXPECT_TRUE(same_bits(render(vibrato), reference));

  Note arpeggio = bare;  // offsets at rate 0: adds nothing
  arpeggio.sound.arpeggio = {{12.0f, 7.0f}, 0.0f};
  EXPECT_TRUE(same_bits(render(arpeggio), reference));

  Note tremolo = bare;  // full depth, nothing to read: half the level
  tremolo.sound.tremolo = {"", 5.0f, 1.0f};
  const auto halved = render(tremolo);
  ASSERT_EQ(halved.size(), reference.size());
  for (std::size_t n = 0; n < halved.size(); ++n) ASSERT_EQ(halved[n], 0.5f * reference[n]) << n;
}

TEST(Voice, ArpeggioAndSlideMoveThePitch) {
  Note note = plain(sine(), 88200);
  note.frequency = {{0.0f, 300.0f, Curve::linear()}};
  // At rate 1 the offset index is the whole number of seconds, which gives 300 Hz and then 600 Hz.
  note.sound.arpeggio = {{0.0f, 12.0f}, 1.0f};  // an octave up for the second second
  const auto out = render(note);
  EXPECT_NEAR(measured_frequency(out, 0, 44100), 300.0, 0.01);
  EXPECT_NEAR(measured_frequency(out, 44100, 88200), 600.0, 0.02);

  Note slide = plain(sine(), 88200);
  slide.frequency = {{0.0f, 300.0f, Curve::linear()}};
  // Twelve semitones up at the start, falling to none after 1 s: the pitch begins near 600 Hz and
  // settles at 300 Hz.
  slide.sound.slide_amount = 12.0f;
  slide.sound.slide_time = 1.0f;
  const auto slid = render(slide);
  EXPECT_GT(measured_frequency(slid, 0, 4410), 500.0);
  EXPECT_NEAR(measured_frequency(slid, 44100, 88200), 300.0, 0.01);
}

TEST(Voice, LongNotesStayInTune) {
  // A 32-bit phase that is never wrapped would drift some 80 cents sharp
  // over 20 seconds; the 64-bit phase keeps the last second on pitch.
  Note note = plain(sine(), 30 * 44100);
  note.frequency = {{0.0f, 261.63f, Curve::linear()}};
  const auto out = render(note);
  const double first = measured_frequency(out, 0, 44100);
  const double last = measured_frequency(out, 29 * 44100, 30 * 44100);
  EXPECT_NEAR(first, 261.63, 0.01);
  // The first and last seconds must agree within 0.1 cent.
  EXPECT_LT(std::fabs(1200.0 * std::log2(last / first)), 0.1) << first << " Hz then " << last << " Hz";
}

}  // namespace
}  // namespace melodrome::synth
