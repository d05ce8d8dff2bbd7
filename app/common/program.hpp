#pragma once
/// What every program of the suite does alike: its messages on standard error,
/// its output on standard output, and a `main` that hands the arguments after
/// the program's name to the program's own `run`.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace melodrome::app {

/// `line` and a newline on standard error; false when they could not be
/// written (the reader has gone).
inline bool print_err(std::string_view line) {
  const bool whole = std::fwrite(line.data(), 1, line.size(), stderr) == line.size();
  return std::fputc('\n', stderr) != EOF && whole;
}

/// `text` as it is on standard output.
inline void print_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

/// The arguments after the program's name, as UTF-8 text. Windows hands a
/// program its command line as UTF-16, and the narrow `argv` there loses
/// every character outside the system's code page; its console shows UTF-8
/// only when told to.
inline std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc, (void)argv;
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
#endif
}

/// The body of every program's `main`: `run` over the arguments after the
/// program's name, its result the exit status. Only an allocation can throw
/// there; it ends the run like any failure, with a line naming the program.
template <class Run>
int run_main(std::string_view program, int argc, char** argv, Run run) {
  try {
    const std::vector<std::string> texts = utf8_arguments(argc, argv);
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

/// `run_main` of a program that explains itself: a `--help` or `--version`
/// before any "--" prints `help` or "<program> <version>" on standard output
/// and ends the run with status 0, whatever else was given.
template <class Run>
int run_main(std::string_view program, std::string_view version, std::string_view help, int argc, char** argv,
             Run run) {
  return run_main(program, argc, argv, [&](const std::vector<std::string_view>& args) {
    for (const std::string_view arg : args) {
      if (arg == "--") break;
      if (arg == "--help") {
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
