// How long the MP3 encoder alone takes over a whole song's mix, rendered
// beforehand, against which an MP3 export (which renders while it encodes)
// is measured. Run: encode_bench [workload.track] (default W1).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "src/export/mp3.hpp"
#include "tests/render/whole_song.hpp"
#include "src/track/song_program.hpp"

namespace {

std::string g_workload = WORKLOADS_DIR "/w1_synth.track";

void EncodeRenderedMix(benchmark::State& state) {
  const auto program = melodrome::track::SongProgram::load(g_workload);
  if (!program) {
    state.SkipWithError("the workload does not load");
    return;
  }
  const auto mix =
      melodrome::render::render_song_stereo_with(*program, program->entry, program->base_directory, true);
  if (!mix) {
    state.SkipWithError("the workload does not render");
    return;
  }
  const auto out = std::filesystem::temp_directory_path() / "encode_bench.mp3";
  for (auto _ : state) {
    if (!melodrome::exporter::write_mp3(*mix, out)) state.SkipWithError("encoding failed");
  }
  std::filesystem::remove(out);
  state.counters["audio_s"] = static_cast<double>(mix->size() / 2) / 44100.0;
}
BENCHMARK(EncodeRenderedMix)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_workload = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
