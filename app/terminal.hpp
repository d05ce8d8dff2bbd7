#pragma once
/// What the driver needs to know of the console it runs in.

namespace melodrome::app {

/// Whether standard error is a terminal a person watches, rather than a
/// file or a pipe.
bool stderr_is_terminal();

}  // namespace melodrome::app
