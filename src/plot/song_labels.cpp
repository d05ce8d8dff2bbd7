/*
 * Builds the text a song picture writes about what can change while the song plays: each layer's
 * mix and its filters that follow a parameter, and the song's parameters, bindings and stingers.
 * Each label grows by appending. Its leading word or separator is chosen by whether the label is
 * still empty, and every number goes through short_number.
 */
#include "src/plot/song_labels.hpp"

#include <fmt/format.h>

#include <variant>

#include "src/plot/drawing.hpp"

namespace melodrome::plot {

namespace {

/// "← name", with " ×scale" when the scale is not 1.
std::string bound_to(const std::string& param, float scale) {
  // The scale is compared exactly with 1, so a scale of 0.5 gives "← danger ×0.5".
  return scale == 1.0f ? fmt::format("← {}", param) : fmt::format("← {} ×{}", param, short_number(scale));
}

}  // namespace

std::string mix_label(const track::Layer& layer) {
  const std::string volume = layer.volume_binding ? bound_to(layer.volume_binding->param, layer.volume_binding->scale)
                                                  : short_number(layer.volume);
  return fmt::format("vol {}  pan {}", volume, short_number(layer.pan));
}

std::string parameter_filters_label(const track::Layer& layer) {
  std::string label;
  for (const song::Effect& effect : layer.effects) {
    std::string filter;
    // Only the lowpass and highpass effects that follow a parameter are listed. Every other effect
    // is skipped, and these filters are shown with scale 1 so no factor is printed.
    if (const auto* low = std::get_if<song::LowpassParam>(&effect)) filter = "lowpass " + bound_to(low->param, 1.0f);
    if (const auto* high = std::get_if<song::HighpassParam>(&effect))
      filter = "highpass " + bound_to(high->param, 1.0f);
    if (filter.empty()) continue;
    label += (label.empty() ? "" : ", ") + filter;
  }
  return label;
}

std::string song_parameters_label(const song::Song& song) {
  std::string label;
  for (const auto& [name, value] : song.params) {
    // The first parameter opens with "parameters ", later ones with ", ". The order is the
    // iteration order of song.params.
    label += fmt::format("{}{} {}", label.empty() ? "parameters " : ", ", name, short_number(value));
  }
  if (song.tempo_binding) {
    // Each binding is set off by three spaces, or by nothing when it is the first text in the
    // label.
    label += fmt::format("{}tempo {}", label.empty() ? "" : "   ",
                         bound_to(song.tempo_binding->param, song.tempo_binding->scale));
  }
  if (song.volume_binding) {
    label += fmt::format("{}volume {}", label.empty() ? "" : "   ",
                         bound_to(song.volume_binding->param, song.volume_binding->scale));
  }
  return label;
}

std::string song_stingers_label(const song::Song& song) {
  std::string label;
  for (const song::Stinger& stinger : song.stingers) {
    label += fmt::format("{}{} on {}", label.empty() ? "stingers " : ", ", stinger.motif, stinger.sound);
  }
  return label;
}

}  // namespace melodrome::plot
