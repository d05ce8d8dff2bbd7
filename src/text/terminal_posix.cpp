// The terminal, its keyboard and the signals that end a run, on POSIX
// systems (terminal_windows.cpp is the Windows console's).

#ifndef _WIN32

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "src/text/platform.hpp"

namespace melodrome::text {

namespace {

// The terminal as it was, for the signal handler, which may only restore it.
termios saved_mode{};
volatile std::sig_atomic_t mode_changed = 0;

extern "C" void restore_and_die(int signal) {
  if (mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Only stores to a lock-free atomic: safe in a signal handler.
extern "C" void note_interrupt(int) { interrupt(); }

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

}  // namespace melodrome::text

#endif
