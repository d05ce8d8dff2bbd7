// What a whole run of the renderer costs on the loading and many-layer
// workloads, inside one process: loading W4 with its big layers muted (nearly
// all of it is loading), loading and playing W4, and loading and playing W5
// (64 layers, vibrato on every voice). Beside them the floor any loader
// pays: reading the file and cutting it into lines and tokens. Run:
// song_bench [--benchmark_filter=...]; the workloads are the ones beside the
// project.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/text/split.hpp"
#include "src/text/text.hpp"
#include "src/track/song_program.hpp"
#include "src/track/source_reader.hpp"
#include "tests/render/whole_song.hpp"

namespace {

const std::filesystem::path kWorkloads(WORKLOADS_DIR);

/// The W4 document with "@mute on" after each layer's "@pan" line: every big
/// layer muted, as `sed 's/^@pan \(.*\)$/@pan \1\n@mute on/'` makes it.
std::string muted_w4() {
  auto text = melodrome::track::read_source(kWorkloads / "w4_parse.track");
  if (!text) return {};
  std::string muted;
  muted.reserve(text->size() + 128);
  for (const std::string_view line : melodrome::text::split_lines(*text)) {
    muted.append(line).push_back('\n');
    if (line.starts_with("@pan ")) muted.append("@mute on\n");
  }
  return muted;
}

void BM_ReadAndSplitFloor(benchmark::State& state) {
  const auto path = kWorkloads / "w4_parse.track";
  for (auto _ : state) {
    auto text = melodrome::track::read_source(path);
    if (!text) {
      state.SkipWithError("the workload cannot be read");
      break;
    }
    std::size_t tokens = 0;
    for (const std::string_view line : melodrome::text::split_lines(*text)) {
      melodrome::text::TokenStream stream(line);
      while (stream.next()) ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
}
BENCHMARK(BM_ReadAndSplitFloor)->Unit(benchmark::kMillisecond);

/// Loads the document (from `text` when it is given) and renders its entry
/// song as the renderer does, mute and solo honoured.
void load_and_play(benchmark::State& state, const std::filesystem::path& path, const std::string& text) {
  melodrome::track::ReadBytes read;
  if (!text.empty())
    read = [&text](const std::filesystem::path&) -> std::expected<std::string, std::string> { return text; };
  for (auto _ : state) {
    auto program = melodrome::track::SongProgram::load(path, {}, read);
    if (!program) {
      state.SkipWithError(melodrome::text::message(program.error()).c_str());
      break;
    }
    auto mix = melodrome::render::render_song_stereo_with(*program, program->entry, program->base_directory, true);
    if (!mix) {
      state.SkipWithError("the workload does not render");
      break;
    }
    benchmark::DoNotOptimize(mix);
  }
}

void BM_LoadW4Muted(benchmark::State& state) {
  const std::string text = muted_w4();
  if (text.empty()) {
    state.SkipWithError("the workload cannot be read");
    return;
  }
  load_and_play(state, kWorkloads / "w4_parse.track", text);
}
BENCHMARK(BM_LoadW4Muted)->Unit(benchmark::kMillisecond);

void BM_PlayW4(benchmark::State& state) { load_and_play(state, kWorkloads / "w4_parse.track", {}); }
BENCHMARK(BM_PlayW4)->Unit(benchmark::kMillisecond);

void BM_PlayW5(benchmark::State& state) { load_and_play(state, kWorkloads / "w5_layers.track", {}); }
BENCHMARK(BM_PlayW5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
