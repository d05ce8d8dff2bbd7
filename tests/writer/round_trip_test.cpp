#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/track/source_reader.hpp"
#include "writer/random_document.hpp"
#include "writer/round_trip.hpp"

namespace melodrome::writer::testing {
namespace {

namespace fs = std::filesystem;

/// Every track document under `dir`, at any depth, in a fixed order.
std::vector<fs::path> documents_under(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".track") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

/// Round-trips every document under `dir` that parses, and compares what the
/// original and the written text render when `render` says so. Returns how
/// many documents were checked.
std::size_t check_directory(const fs::path& dir, bool render) {
  std::size_t checked = 0;
  for (const fs::path& path : documents_under(dir)) {
    auto text = track::read_source(path);
    if (!text || !track::TrackDocument::parse_with(*text, false)) continue;  // fixtures of load failures
    const std::string written = expect_round_trip(*text, path.string());
    if (render) {
      EXPECT_EQ(rendered(written, path.parent_path()), rendered(*text, path.parent_path())) << path;
    }
    ++checked;
  }
  return checked;
}

TEST(RoundTrip, EveryFixtureKeepsItsModelTextAndSound) {
  EXPECT_GE(check_directory(fs::path(FIXTURES_DIR), true), 15u);
}

TEST(RoundTrip, EveryExampleKeepsItsModelTextAndSound) {
  // The examples render minutes of audio, twice each. Under the sanitizers
  // their model and text are checked as the workloads' are, and docs_test
  // renders the start of each.
  EXPECT_GE(check_directory(fs::path(SOURCE_DIR) / "examples", EXAMPLES_RENDERED), 3u);
}

// The workloads render minutes of audio each: their model round trip is
// checked here, and a model that survives bit for bit renders the same.
TEST(RoundTrip, EveryWorkloadKeepsItsModelAndText) {
  // The workloads live beside the project's checkout, not in it.
  if (!fs::is_directory(BENCH_DIR)) GTEST_SKIP() << "skipped: no workloads at " << BENCH_DIR;
  EXPECT_EQ(check_directory(fs::path(BENCH_DIR), false), 5u);
}

TEST(RoundTrip, RandomWildDocumentsKeepTheirModelAndText) {
  for (std::uint32_t seed = 1; seed <= 1000; ++seed) {
    const std::string text = RandomDocument(seed, true).make();
    expect_round_trip(text, "wild document " + std::to_string(seed) + ":\n" + text);
    if (HasFailure()) return;  // one document is enough to look at
  }
}

TEST(RoundTrip, RandomTameDocumentsRenderTheSameBytes) {
  std::size_t sounded = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::string text = RandomDocument(seed, false).make();
    const std::string where = "tame document " + std::to_string(seed) + ":\n" + text;
    const std::string written = expect_round_trip(text, where);
    const std::string before = rendered(text, std::nullopt);
    EXPECT_EQ(rendered(written, std::nullopt), before) << where;
    if (before.starts_with("RIFF")) ++sounded;
    if (HasFailure()) return;
  }
  // Most of them must get as far as a WAV file for the comparison to mean much.
  EXPECT_GE(sounded, 25u);
}

}  // namespace
}  // namespace melodrome::writer::testing
