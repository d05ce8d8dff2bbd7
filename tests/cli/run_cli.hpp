#pragma once
// Runs the built melodrome executable and captures what it prints.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Runs the program with `args` in the directory `cwd`; with a memory cap, in
/// an address space of at most that many KiB.
inline CliRun run_cli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      std::size_t memory_cap_kib = 0) {
  // Tests of this binary may run side by side: each process captures apart.
  const auto scratch = std::filesystem::temp_directory_path() / ("melodrome_cli_capture_" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  const auto err_path = scratch / "stderr";
  const auto out_path = scratch / "stdout";
  std::string command = "cd " + shell_quote(cwd.string()) + " && ";
  if (memory_cap_kib > 0) command += "ulimit -v " + std::to_string(memory_cap_kib) + " && ";
  command += shell_quote(MELODROME_EXE);
  for (const auto& arg : args) command += " " + shell_quote(arg);
  command += " 2>" + shell_quote(err_path.string()) + " >" + shell_quote(out_path.string());
  const int raw = std::system(command.c_str());
  CliRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = slurp(err_path);
  run.out = slurp(out_path);
  return run;
}

}  // namespace melodrome::testing_cli
