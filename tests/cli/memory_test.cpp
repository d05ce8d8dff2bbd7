// The driver out of memory: a document or a song too big for the memory it
// may use ends with its one "Loading" or "Exporting" line and status 1, never
// with an abort.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace melodrome::testing_cli {
namespace {

namespace fs = std::filesystem;

TEST(CliMemory, RunningOutOfMemoryIsTheLoadingOrExportingLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot live within an address-space cap";
#else
  const test_files::ScratchDir scratch;
  {
    // 66 MB of notes: the text fits, the parsed notes do not.
    std::ofstream big(scratch.path() / "big.track");
    big << "# Songs\n## s\n@layer A\n# Layers\n## A\n";
    const std::string note = "sine 0 0 1\n";
    std::string chunk;
    for (int i = 0; i < 10000; ++i) chunk += note;
    for (int i = 0; i < 600; ++i) big << chunk;
    // 6000 seconds of a layer whose echo would hold all of it: 2 GB of delay line.
    std::ofstream(scratch.path() / "long.track")
        << "# Songs\n## s\n@layer A\n# Layers\n## A\n@effect echo 6000 0.5 0.5\nsine 12000 0 1\n";
  }
  const std::string render = ": could not render song: not enough memory to render layer 'A'";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"big.track", "big.wav"}, "Loading big.track: not enough memory to load the document"},
      {{"long.track", "long.wav"}, "Exporting long.wav" + render},
      {{"long.track", "long.mp3"}, "Exporting long.mp3" + render},
      {{"long.track", "--stems", "stems"}, "Exporting stems" + render},
  };
  for (const auto& c : cases) {
    const CliRun run = run_cli(c.args, scratch.path(), 400 * 1024);
    EXPECT_EQ(run.status, 1) << c.args.front();
    EXPECT_EQ(run.err, c.err + "\n") << c.args.front();
  }
#endif
}

}  // namespace
}  // namespace melodrome::testing_cli
