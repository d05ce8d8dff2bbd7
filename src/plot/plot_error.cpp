/*
 * Turns a PlotError into the one-line text a user reads. Rendering errors print through
 * render::message; the other kinds use their own formats.
 */
#include "src/plot/plot_error.hpp"

#include <fmt/format.h>

namespace melodrome::plot {

namespace {

struct Printer {
  std::string operator()(const render::RenderError& e) const { return render::message(e); }
  std::string operator()(const UnknownTuning& e) const { return fmt::format("unknown tuning '{}'", e.name); }
  std::string operator()(const WriteFile& e) const { return fmt::format("could not write '{}': {}", e.path, e.reason); }
  std::string operator()(const DrawFailed& e) const { return fmt::format("could not draw the picture: {}", e.reason); }
};

}  // namespace

// The cast to the variant base lets std::visit see a std::variant rather than the struct derived
// from it.
std::string message(const PlotError& error) { return std::visit(Printer{}, static_cast<const PlotError::variant&>(error)); }

}  // namespace melodrome::plot
