#include "src/text/platform.hpp"

#include <atomic>
#include <csignal>
#include <cstdint>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace melodrome::text {

void advise_large_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const auto end = begin + bytes;
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  if (bytes >= 2 * kLargePage && first < end) {
    madvise(reinterpret_cast<void*>(first), (end - first) & ~(kLargePage - 1), MADV_HUGEPAGE);
  }
#else
  (void)data, (void)bytes;
#endif
}

void start_writeback(std::FILE* file) {
#ifdef __linux__
  if (std::fflush(file) == 0) sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  std::fflush(file);
#endif
}

void request_realtime_priority() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
#else
  // Low among real-time threads: above every ordinary one, below the sound
  // server's and the device callback's, which must never wait for it.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 9;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
#endif
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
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

namespace {

// Set from signal handlers: a lock-free atomic is safe there.
std::atomic<int> interrupt_seen = 0;
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

#ifdef _WIN32

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }
bool stdin_is_terminal() { return _isatty(_fileno(stdin)) != 0; }
int terminal_columns() { return 80; }
KeyboardMode::KeyboardMode() = default;
KeyboardMode::~KeyboardMode() = default;
std::optional<std::string> read_input(std::chrono::milliseconds) { return std::nullopt; }
void catch_interrupts() {}
void ignore_broken_pipes() {}

#else

namespace {

// The terminal as it was, for the signal handler, which may only restore it.
termios saved_mode{};
volatile std::sig_atomic_t mode_changed = 0;

extern "C" void restore_and_die(int signal) {
  if (mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

extern "C" void note_interrupt(int) { interrupt_seen = 1; }

}  // namespace

bool stderr_is_terminal() { return isatty(fileno(stderr)) != 0; }
bool stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }

int terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

KeyboardMode::KeyboardMode() {
  if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  termios keys = saved_mode;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  for (const int fatal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT}) ::signal(fatal, restore_and_die);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) mode_changed = 1;
}

KeyboardMode::~KeyboardMode() {
  if (mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  mode_changed = 0;
}

std::optional<std::string> read_input(std::chrono::milliseconds timeout) {
  pollfd watched{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&watched, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return std::string();
  char buffer[256];
  const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
  if (count == 0 || (count < 0 && !(watched.revents & POLLIN))) return std::nullopt;
  if (count < 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(count));
}

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = note_interrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

#endif

bool interrupted() { return interrupt_seen != 0; }
void interrupt() { interrupt_seen = 1; }

}  // namespace melodrome::text
