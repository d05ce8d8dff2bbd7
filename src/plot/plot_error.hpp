#pragma once
/// The error of drawing a picture.

#include <string>
#include <variant>

#include "src/render/render_error.hpp"

namespace melodrome::plot {

/// "unknown tuning '{}'"
struct UnknownTuning { std::string name; };
/// "could not write '{}': {}"
struct WriteFile { std::string path; std::string reason; };
/// "could not draw the picture: {}"
struct DrawFailed { std::string reason; };

/// A rendering error (an unknown song, sound or wave, a sample that does not
/// decode...) prints as the player prints it.
struct PlotError : std::variant<render::RenderError, UnknownTuning, WriteFile, DrawFailed> {
  using variant::variant;
};

std::string message(const PlotError& error);

}  // namespace melodrome::plot
