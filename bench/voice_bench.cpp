/// Voice throughput in frames per second (items_per_second), one core.
/// Each iteration synthesises whole notes as the layer renderer does: a
/// voice built over shared tables, rendered in blocks until it ends.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "src/song/sound.hpp"
#include "src/synth/voice.hpp"
#include "src/synth/waveforms.hpp"

namespace {

using melodrome::song::Curve;
using melodrome::song::Harmonic;
using melodrome::song::Sound;
using melodrome::song::WavePoint;
using namespace melodrome::synth;

// Everything one benchmark needs to build a Voice; `controls` stays null except in pad(), so the
// other workloads construct the voice without precomputed controls.
struct Workload {
  Sound sound;
  HarmonicTables tables;
  SharedTable vibrato;
  SharedTable tremolo;
  // A single point at time 0 holds the pitch steady at 261.63 Hz for the whole note, so no
  // frequency glide is measured.
  std::vector<WavePoint> frequency = {{0.0f, 261.63f, Curve::linear()}};
  std::vector<WavePoint> volume = {{0.0f, 0.8f, Curve::linear()}};
  // 44100 frames is one second at the engine's 44100 Hz rate; the note's release, if any, plays
  // after this.
  std::uint64_t note_frames = 44100;  // one second
  std::shared_ptr<const FrameControls> controls;
};

Workload plain_sine() {
  Workload w;
  w.sound.harmonics = {Harmonic{"sine", 1.0f, 1.0f, 0.0f}};
  // Each harmonic gets one table, in the same order as `sound.harmonics`; rich() and pad() build
  // their vectors in step with their harmonic lists for the same reason.
  w.tables = std::make_shared<const std::vector<WaveTable>>(
      std::vector<WaveTable>{*standard_waveform("sine", kTableSize)});
  return w;
}

/// What a bare note plays: the default instrument's envelope on one wave.
Workload default_instrument() {
  Workload w = plain_sine();
  w.sound.attack = {0.004f, Curve::linear()};
  w.sound.decay = {0.04f, Curve::ease()};
  w.sound.volume = 0.4f;
  return w;
}

Workload rich() {
  Workload w;
  w.sound.harmonics = {{"saw", 1.0f, 0.5f, 0.0f},
                       {"sine", 2.0f, 0.3f, 0.0f},
                       {"triangle", 3.0f, 0.2f, 0.0f},
                       {"sine", 0.5f, 0.4f, 0.0f}};
  w.tables = std::make_shared<const std::vector<WaveTable>>(std::vector<WaveTable>{
      *standard_waveform("saw", kTableSize), *standard_waveform("sine", kTableSize),
      *standard_waveform("triangle", kTableSize), *standard_waveform("sine", kTableSize)});
  w.sound.attack = {0.01f, Curve::linear()};
  w.sound.decay = {0.3f, Curve::ease()};
  w.sound.release = {0.25f, Curve::ease()};
  w.sound.filter_cutoff = 1200.0f;
  w.sound.filter_env_amount = 4000.0f;
  w.sound.filter_envelope = {0.4f, Curve::ease()};
  // The vibrato's wave name is empty, and its table is passed separately as the sine from
  // shared_standard_waveform.
  w.sound.vibrato = {"", 5.5f, 0.25f};
  w.vibrato = shared_standard_waveform("sine");
  return w;
}

/// A slow pad: six harmonics, long attack and release, a vibrato over a
/// triangle and a filter sweeping for 1.5 s, on a 2 s note whose controls
/// are shared with the sound's other notes, as a layer shares them.
Workload pad() {
  Workload w;
  w.sound.harmonics = {{"sine", 1.0f, 1.0f, 0.0f},     {"saw", 1.005f, 0.3f, 0.0f},
                       {"saw", 0.995f, 0.3f, 0.0f},    {"sine", 2.0f, 0.25f, 0.0f},
                       {"triangle", 3.0f, 0.12f, 0.0f}, {"sine", 4.0f, 0.08f, 0.0f}};
  const auto table = [](const char* name) { return *standard_waveform(name, kTableSize); };
  w.tables = std::make_shared<const std::vector<WaveTable>>(
      std::vector<WaveTable>{table("sine"), table("saw"), table("saw"), table("sine"),
                             table("triangle"), table("sine")});
  w.sound.attack = {0.35f, Curve::ease()};
  w.sound.release = {0.9f, Curve::ease()};
  w.sound.vibrato = {"triangle", 4.2f, 0.06f};
  w.vibrato = shared_standard_waveform("triangle");
  w.sound.filter_cutoff = 1800.0f;
  w.sound.filter_env_amount = 1200.0f;
  w.sound.filter_envelope = {1.5f, Curve::ease()};
  w.sound.volume = 0.35f;
  // 88200 frames is two seconds at 44100 Hz.
  w.note_frames = 88200;
  // The controls cover the note plus its release: 0.9 s release × 44100 = 39690 frames, so 88200 +
  // 39690 = 127890 frames in all.
  w.controls = std::make_shared<const FrameControls>(w.sound, w.vibrato, w.tremolo,
                                                     w.note_frames + 39690);
  return w;
}

// A fresh Voice is built each iteration, so construction cost is timed along with rendering.
void run(benchmark::State& state, const Workload& w) {
  std::vector<float> block(4096);
  std::int64_t frames = 0;
  for (auto _ : state) {
    Voice voice(w.sound, w.frequency, w.volume, w.note_frames, w.tables, w.vibrato, w.tremolo,
                w.controls);
    // render fills at most the 4096-float block and reports what it wrote; a return of 0 means the
    // note has ended and ends the loop.
    while (const std::size_t written = voice.render(block)) {
      benchmark::DoNotOptimize(block.data());
      frames += static_cast<std::int64_t>(written);
    }
    // Makes the block's writes count as observed, so the rendering cannot be optimised away.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(frames);
}

// Same note through next(), one value per call until it returns empty, to compare per-sample calls
// with block rendering; no shared controls are passed here.
void run_by_next(benchmark::State& state, const Workload& w) {
  std::int64_t frames = 0;
  for (auto _ : state) {
    Voice voice(w.sound, w.frequency, w.volume, w.note_frames, w.tables, w.vibrato, w.tremolo);
    float sum = 0.0f;
    while (const auto v = voice.next()) {
      // Summing the values keeps every call's result live for DoNotOptimize below.
      sum += *v;
      ++frames;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(frames);
}

void BM_VoicePlainSine(benchmark::State& state) { run(state, plain_sine()); }
void BM_VoicePlainSineByNext(benchmark::State& state) { run_by_next(state, plain_sine()); }
void BM_VoiceDefaultInstrument(benchmark::State& state) { run(state, default_instrument()); }
void BM_VoiceRich(benchmark::State& state) { run(state, rich()); }
void BM_VoiceRichByNext(benchmark::State& state) { run_by_next(state, rich()); }

void BM_VoicePad(benchmark::State& state) { run(state, pad()); }

// Registered first, so it runs first unless a filter or other ordering is given.
BENCHMARK(BM_VoicePad);
BENCHMARK(BM_VoicePlainSine);
BENCHMARK(BM_VoicePlainSineByNext);
BENCHMARK(BM_VoiceDefaultInstrument);
BENCHMARK(BM_VoiceRich);
BENCHMARK(BM_VoiceRichByNext);

}  // namespace

// Supplies main, which parses the standard --benchmark_* flags and runs every registered
// benchmark.
BENCHMARK_MAIN();
