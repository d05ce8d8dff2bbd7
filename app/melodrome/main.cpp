// The command-line driver: reads the arguments, derives the output and its
// kind, loads the track document, exports it and reports the outcome. Every
// line goes to standard error; the exit status is 0 after a successful export
// and 1 after any failure.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/melodrome/arguments.hpp"
#include "app/common/program.hpp"
#include "app/common/progress_line.hpp"
#include "app/melodrome/run.hpp"
#include "src/text/platform.hpp"

namespace {

using namespace melodrome::app;

int run_driver(const std::vector<std::string_view>& args) {
  const auto request = parse_arguments(args);
  if (!request) {
    print_err(request.error());
    return 1;
  }
  // Only a person at a terminal sees the progress line; a file or a pipe
  // gets the result lines alone.
  std::optional<ProgressLine> progress;
  if (melodrome::text::stderr_is_terminal()) progress.emplace(stderr, request->output);
  const Outcome outcome =
      run(*request, progress ? [&](std::uint64_t done, std::uint64_t total) { progress->update(done, total); }
                             : melodrome::exporter::Progress{});
  if (progress) progress->erase();
  for (const std::string& line : outcome.lines) print_err(line);
  return outcome.status;
}

}  // namespace

int main(int argc, char** argv) {
  return melodrome::app::run_main("melodrome", MELODROME_VERSION, melodrome::app::help_text(), argc, argv, run_driver);
}
