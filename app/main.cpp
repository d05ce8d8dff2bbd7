// The command-line driver: reads the arguments, derives the output and its
// kind, loads the track document, exports it and reports the outcome. Every
// line goes to standard error; the exit status is 0 after a successful export
// and 1 after any failure.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>


#include "app/arguments.hpp"
#include "app/run.hpp"

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace melodrome::app;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const auto request = parse_arguments(args);
  if (!request) {
    print_line(request.error());
    return 1;
  }
  const Outcome outcome = run(*request);
  for (const std::string& line : outcome.lines) print_line(line);
  return outcome.status;
}
