// Runs a test program built for one x86-64 level when this processor can run
// that level's instructions; otherwise says why not and exits 77, which the
// test runner counts as skipped.
//   cpu_runs <level> <program> [arguments...]

#include <cstdio>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cpu_runs <x86-64|x86-64-v2|x86-64-v3|x86-64-v4> <program> [arguments...]\n");
    return 2;
  }
  const char* level = argv[1];
  bool runs = false;
  if (std::strcmp(level, "x86-64") == 0) runs = true;
  else if (std::strcmp(level, "x86-64-v2") == 0) runs = __builtin_cpu_supports("x86-64-v2");
  else if (std::strcmp(level, "x86-64-v3") == 0) runs = __builtin_cpu_supports("x86-64-v3");
  else if (std::strcmp(level, "x86-64-v4") == 0) runs = __builtin_cpu_supports("x86-64-v4");
  if (!runs) {
    std::printf("skipped: this processor cannot run %s code, so that build of the voice is not tested here\n", level);
    return 77;
  }
  execv(argv[2], argv + 2);
  std::perror("cpu_runs");
  return 1;
}
