#pragma once
/// What the programs need to know of the console they run in, and the
/// player's keyboard: the one place that speaks to the terminal itself.

#include <chrono>
#include <optional>
#include <string>

namespace melodrome::app {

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

}  // namespace melodrome::app
