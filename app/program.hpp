#pragma once
/// What every program of the suite does alike: its messages on standard error,
/// its output on standard output, and a `main` that hands the arguments after
/// the program's name to the program's own `run`.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace melodrome::app {

/// `line` and a newline on standard error.
inline void print_err(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

/// `text` as it is on standard output.
inline void print_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

/// The body of every program's `main`: `run` over the arguments after the
/// program's name, its result the exit status. Only an allocation can throw
/// there; it ends the run like any failure, with a line naming the program.
template <class Run>
int run_main(std::string_view program, int argc, char** argv, Run run) {
  try {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return run(args);
  } catch (const std::exception& e) {
    print_err(std::string(program) + ": " + e.what());
    return 1;
  }
}

}  // namespace melodrome::app
