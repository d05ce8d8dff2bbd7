#pragma once
/// What speaks to the operating system beyond the C++ library: memory
/// advice, file write-back and the command line as UTF-8 (platform.cpp);
/// the console and its keyboard, and signals (terminal_posix.cpp,
/// terminal_windows.cpp). Everything else is portable C++.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melodrome::text {

/// Asks the system to back the whole large pages inside `bytes` at `data`
/// with large pages. A hint: a refusal changes nothing but speed.
void advise_large_pages(void* data, std::size_t bytes);

/// Asks the system to start storing what was written to `file` so far.
void start_writeback(std::FILE* file);

/// Asks the system to run the calling thread ahead of every ordinary one, as
/// sound servers run their own, so that a busy machine does not make it late.
/// Where that is not granted the thread runs as before.
void request_realtime_priority();

/// The arguments after the program's name, as UTF-8 text. Windows hands a
/// program its command line as UTF-16, and the narrow `argv` there loses
/// every character outside the system's code page; its console shows UTF-8
/// only when told to.
std::vector<std::string> utf8_arguments(int argc, char** argv);

#ifdef _WIN32
/// Windows' UTF-16 text as UTF-8.
std::string utf8_from_wide(std::wstring_view wide);
#endif

/// Whether standard error is a terminal a person watches, rather than a
/// file or a pipe.
bool stderr_is_terminal();

/// Whether standard input is a keyboard rather than a file or a pipe.
bool stdin_is_terminal();

/// The width of the terminal on standard error; 80 when it cannot tell.
int terminal_columns();

/// While it lives, keys reach the program one at a time and unechoed. The
/// terminal is put back as it was when it ends, and also when the program
/// dies of a signal.
class KeyboardMode {
 public:
  KeyboardMode();
  ~KeyboardMode();
  KeyboardMode(const KeyboardMode&) = delete;
  KeyboardMode& operator=(const KeyboardMode&) = delete;
};

/// What standard input holds within `timeout`: "" when nothing came, no
/// value at the end of the input.
std::optional<std::string> read_input(std::chrono::milliseconds timeout);

/// From now on Ctrl-C, a hang-up or a request to terminate is only noted,
/// for `interrupted` to tell, so the program can end in order.
void catch_interrupts();
bool interrupted();
/// Ends the run as an interrupt does: for output nobody can read any more.
void interrupt();

/// A write to a pipe whose reader has gone fails instead of ending the
/// program, so the program can end in order and put the terminal back.
void ignore_broken_pipes();

}  // namespace melodrome::text
