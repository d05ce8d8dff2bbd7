#pragma once
/// What every program of the suite does alike: its messages on standard error,
/// its output on standard output, and a `main` that hands the arguments after
/// the program's name to the program's own `run`.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "src/text/platform.hpp"

namespace melodrome::app {

/// `line` and a newline on standard error; false when they could not be
/// written (the reader has gone).
inline bool print_err(std::string_view line) {
  const bool whole = std::fwrite(line.data(), 1, line.size(), stderr) == line.size();
  return std::fputc('\n', stderr) != EOF && whole;
}

/// `text` as it is on standard output.
inline void print_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

/// The body of every program's `main`: `run` over the arguments after the
/// program's name, its result the exit status. Only an allocation can throw
/// there; it ends the run like any failure, with a line naming the program.
template <class Run>
int run_main(std::string_view program, int argc, char** argv, Run run) {
  try {
    const std::vector<std::string> texts = text::utf8_arguments(argc, argv);
    const std::vector<std::string_view> args(texts.begin(), texts.end());
    return run(args);
  } catch (const std::exception& e) {
    print_err(std::string(program) + ": " + e.what());
    return 1;
  }
}

/// The first line of a help text: the usage line.
inline std::string_view usage_line(std::string_view help) { return help.substr(0, help.find('\n')); }

/// An argument the program cannot use: "<program>: <problem>", then the
/// usage line of `help`, on standard error; the exit status 1.
inline int usage_error(std::string_view program, std::string_view problem, std::string_view help) {
  print_err(std::string(program) + ": " + std::string(problem));
  print_err(usage_line(help));
  return 1;
}

/// `run_main` of a program that explains itself: a `--help` (or `-h`) or
/// `--version` before any "--" prints `help` or "<program> <version>" on
/// standard output and ends the run with status 0, whatever else was given.
/// A file of that name is still reachable as `./--help`.
template <class Run>
int run_main(std::string_view program, std::string_view version, std::string_view help, int argc, char** argv,
             Run run) {
  return run_main(program, argc, argv, [&](const std::vector<std::string_view>& args) {
    for (const std::string_view arg : args) {
      if (arg == "--") break;
      if (arg == "--help" || arg == "-h") {
        print_out(help);
        return 0;
      }
      if (arg == "--version") {
        print_out(std::string(program) + " " + std::string(version) + "\n");
        return 0;
      }
    }
    return run(args);
  });
}

}  // namespace melodrome::app
