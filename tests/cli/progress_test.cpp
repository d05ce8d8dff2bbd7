// The progress line: drawn for a person at a terminal, erased before the
// result line, and never written into a file or a pipe.

#include <gtest/gtest.h>

#include <string>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace melodrome::testing_cli {
namespace {

const std::filesystem::path kExamples = std::filesystem::path(SOURCE_DIR) / "examples";

TEST(CliProgress, ATerminalSeesTheLineRedrawnThenErasedAndAPipeSeesNothing) {
  const test_files::ScratchDir dir;
  const std::string out = (dir.path() / "tidepool.wav").string();
  const std::string result = "Exported tidepool.track \u2192 " + out + "\n";

  // `script` gives the program a pseudo-terminal and copies what it draws.
  const std::string command = "cd " + shell_quote(kExamples.string()) + " && script -qec " +
                              shell_quote(shell_quote(MELODROME_EXE) + " tidepool.track " + shell_quote(out)) +
                              " /dev/null";
  const auto seen = dir.path() / "seen";
  ASSERT_EQ(std::system((command + " > " + shell_quote(seen.string())).c_str()), 0);
  std::string drawn = read_text(seen);
  std::erase(drawn, '\r');  // the terminal's own line ends, and the redraws
  EXPECT_NE(drawn.find("Rendering " + out + ": "), std::string::npos);
  EXPECT_NE(drawn.find("%"), std::string::npos);
  // The result line stands alone after the erased progress.
  const auto end = drawn.rfind("Exported");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(drawn.substr(end), result);
  // Between the last drawing and the result only the spaces that erased it.
  EXPECT_EQ(drawn.find_first_not_of(' ', drawn.rfind(')', end) + 1), end);

  const CliRun piped = run_cli({"tidepool.track", out}, kExamples);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, result);
}

}  // namespace
}  // namespace melodrome::testing_cli
