/// Voice throughput in frames per second (items_per_second), one core.
/// Each iteration synthesises whole notes as the layer renderer does: a
/// voice built over shared tables, rendered in blocks until it ends.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "src/song/sound.hpp"
#include "synth/voice.hpp"
#include "synth/waveforms.hpp"

namespace {

using melodrome::song::Curve;
using melodrome::song::Harmonic;
using melodrome::song::Sound;
using melodrome::song::WavePoint;
using namespace melodrome::synth;

struct Workload {
  Sound sound;
  HarmonicTables tables;
  SharedTable vibrato;
  SharedTable tremolo;
  std::vector<WavePoint> frequency = {{0.0f, 261.63f, Curve::linear()}};
  std::vector<WavePoint> volume = {{0.0f, 0.8f, Curve::linear()}};
  std::uint64_t note_frames = 44100;  // one second
};

Workload plain_sine() {
  Workload w;
  w.sound.harmonics = {Harmonic{"sine", 1.0f, 1.0f, 0.0f}};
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
  w.sound.vibrato = {"", 5.5f, 0.25f};
  w.vibrato = shared_standard_waveform("sine");
  return w;
}

void run(benchmark::State& state, const Workload& w) {
  std::vector<float> block(4096);
  std::int64_t frames = 0;
  for (auto _ : state) {
    Voice voice(w.sound, w.frequency, w.volume, w.note_frames, w.tables, w.vibrato, w.tremolo);
    while (const std::size_t written = voice.render(block)) {
      benchmark::DoNotOptimize(block.data());
      frames += static_cast<std::int64_t>(written);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(frames);
}

void run_by_next(benchmark::State& state, const Workload& w) {
  std::int64_t frames = 0;
  for (auto _ : state) {
    Voice voice(w.sound, w.frequency, w.volume, w.note_frames, w.tables, w.vibrato, w.tremolo);
    float sum = 0.0f;
    while (const auto v = voice.next()) {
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

BENCHMARK(BM_VoicePlainSine);
BENCHMARK(BM_VoicePlainSineByNext);
BENCHMARK(BM_VoiceDefaultInstrument);
BENCHMARK(BM_VoiceRich);
BENCHMARK(BM_VoiceRichByNext);

}  // namespace

BENCHMARK_MAIN();
