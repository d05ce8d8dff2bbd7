#pragma once
// Runs the built melodrome executable and captures what it prints.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace melodrome::testing_cli {

struct CliRun {
  int status = -1;
  std::string err;
  std::string out;
};

inline std::string shell_quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

using test_files::read_text;

/// Runs the program `exe` with `args` in the directory `cwd`; with a memory
/// cap, in an address space of at most that many KiB.
inline CliRun run_program(const std::string& exe, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd, std::size_t memory_cap_kib = 0) {
  const test_files::ScratchDir scratch;
  const auto err_path = scratch.path() / "stderr";
  const auto out_path = scratch.path() / "stdout";
  std::string command = "cd " + shell_quote(cwd.string()) + " && ";
  if (memory_cap_kib > 0) command += "ulimit -v " + std::to_string(memory_cap_kib) + " && ";
  command += shell_quote(exe);
  for (const auto& arg : args) command += " " + shell_quote(arg);
  command += " 2>" + shell_quote(err_path.string()) + " >" + shell_quote(out_path.string());
  const int raw = std::system(command.c_str());
  CliRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = read_text(err_path);
  run.out = read_text(out_path);
  return run;
}

/// Runs melodrome itself.
inline CliRun run_cli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      std::size_t memory_cap_kib = 0) {
  return run_program(MELODROME_EXE, args, cwd, memory_cap_kib);
}

}  // namespace melodrome::testing_cli
