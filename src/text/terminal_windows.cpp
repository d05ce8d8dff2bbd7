// The console, its keyboard and Ctrl-C, on Windows (terminal_posix.cpp is
// the POSIX terminal's).

#ifdef _WIN32

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "src/text/platform.hpp"

namespace melodrome::text {

namespace {

/// Whether `handle` is a console rather than a file, a pipe or NUL (which
/// the C library's isatty takes for one).
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// The console's input mode as it was, put back when the keys are given back.
DWORD saved_input_mode = 0;
bool input_mode_changed = false;

/// Keys typed since the last look, as UTF-8, waiting at most `timeout` for
/// the first. A character outside the Basic Multilingual Plane comes as two
/// key events, which two reads may split: the first half waits for the next.
std::optional<std::string> read_console_keys(HANDLE console, std::chrono::milliseconds timeout) {
  static std::wstring pending;
  if (WaitForSingleObject(console, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::string();
  INPUT_RECORD records[64];
  DWORD count = 0;
  if (!ReadConsoleInputW(console, records, 64, &count)) return std::nullopt;
  for (DWORD i = 0; i < count; ++i) {
    const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
    // Keys that type nothing (arrows, shift) have no character.
    if (records[i].EventType != KEY_EVENT || !key.bKeyDown || key.uChar.UnicodeChar == 0) continue;
    pending.append(key.wRepeatCount, key.uChar.UnicodeChar);
  }
  std::wstring typed = std::exchange(pending, {});
  if (!typed.empty() && typed.back() >= 0xD800 && typed.back() <= 0xDBFF) {
    pending = typed.back();
    typed.pop_back();
  }
  return utf8_from_wide(typed);
}

/// Standard input that is not a console (a pipe or a file): Windows waits
/// on neither with a timeout, so a thread of its own reads it and
/// `take` hands over what it has read.
class PipedInput {
 public:
  /// Never destroyed: its thread may still wait for input as the program ends.
  static PipedInput& instance() {
    static PipedInput* input = new PipedInput();
    return *input;
  }

  std::optional<std::string> take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !text_.empty() || ended_; });
    if (!text_.empty()) return std::exchange(text_, {});
    if (ended_) return std::nullopt;
    return std::string();
  }

 private:
  PipedInput() {
    try {
      std::thread([this] { read(); }).detach();
    } catch (const std::system_error&) {
      ended_ = true;  // no thread: as if the input were empty
    }
  }

  void read() {
    char buffer[256];
    DWORD count = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) && count > 0) {
      {
        std::scoped_lock lock(mutex_);
        text_.append(buffer, count);
      }
      ready_.notify_one();
    }
    {
      std::scoped_lock lock(mutex_);
      ended_ = true;
    }
    ready_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string text_;
  bool ended_ = false;
};

BOOL WINAPI note_console_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupt();
  return TRUE;
}

}  // namespace

bool stderr_is_terminal() { return is_console(GetStdHandle(STD_ERROR_HANDLE)); }
bool stdin_is_terminal() { return is_console(GetStdHandle(STD_INPUT_HANDLE)); }

int terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

// Ctrl-C stays an interrupt, as on a terminal (processed input).
KeyboardMode::KeyboardMode() {
  const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(console, &saved_input_mode)) return;
  input_mode_changed = SetConsoleMode(console, saved_input_mode & ~DWORD{ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT}) != 0;
}

KeyboardMode::~KeyboardMode() {
  if (input_mode_changed) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_input_mode);
  input_mode_changed = false;
}

std::optional<std::string> read_input(std::chrono::milliseconds timeout) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(input)) return read_console_keys(input, timeout);
  return PipedInput::instance().take(timeout);
}

void catch_interrupts() { SetConsoleCtrlHandler(note_console_interrupt, TRUE); }

// A write to a pipe whose reader has gone fails on Windows: there is no signal to ignore.
void ignore_broken_pipes() {}

}  // namespace melodrome::text

#endif
