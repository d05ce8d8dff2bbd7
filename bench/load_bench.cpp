// Loading speed: reading, splitting, parsing and checking a track document,
// in bytes per second; beside it the whole-document checker, which loads the
// same way and then runs its checks, and what melodrome-fmt does to one file
// (read, parse, look for ignored text, write the canonical text). Defaults to
// the 5 MB workload beside the project; pass another document with
// --document=<path>.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "src/check/check.hpp"
#include "src/track/song_program.hpp"
#include "src/track/source_reader.hpp"
#include "src/writer/ignored_text.hpp"
#include "src/writer/writer.hpp"

namespace {

std::filesystem::path g_document = std::filesystem::path(WORKLOADS_DIR) / "w4_parse.track";

void BM_LoadDocument(benchmark::State& state) {
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(g_document));
  for (auto _ : state) {
    auto program = melodrome::track::SongProgram::load(g_document);
    if (!program) {
      state.SkipWithError(melodrome::text::message(program.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond);

void BM_FormatDocument(benchmark::State& state) {
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(g_document));
  for (auto _ : state) {
    auto text = melodrome::track::read_source(g_document);
    if (!text) {
      state.SkipWithError(melodrome::track::message(text.error()).c_str());
      break;
    }
    auto document = melodrome::track::TrackDocument::parse_with(*text, false);
    if (!document) {
      state.SkipWithError(melodrome::text::message(document.error()).c_str());
      break;
    }
    auto ignored = melodrome::writer::find_ignored_text(*text);
    auto written = melodrome::writer::write_document(*document);
    benchmark::DoNotOptimize(ignored);
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_FormatDocument)->Unit(benchmark::kMillisecond);

void BM_CheckDocument(benchmark::State& state) {
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(g_document));
  for (auto _ : state) {
    auto report = melodrome::check::check_file(g_document);
    if (!report) {
      state.SkipWithError(melodrome::text::message(report.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CheckDocument)->Unit(benchmark::kMillisecond);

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
