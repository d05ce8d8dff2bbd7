// Loading speed: reading, splitting, parsing and checking a track document,
// in bytes per second. Defaults to the 5 MB workload beside the project;
// pass another document with --document=<path>.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "src/track/song_program.hpp"

namespace {

std::filesystem::path g_document = std::filesystem::path(WORKLOADS_DIR) / "w4_parse.track";

void BM_LoadDocument(benchmark::State& state) {
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(g_document));
  for (auto _ : state) {
    auto program = melodrome::track::SongProgram::load(g_document);
    if (!program) {
      state.SkipWithError(melodrome::sections::message(program.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--document=", 11) == 0) g_document = argv[i] + 11;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
