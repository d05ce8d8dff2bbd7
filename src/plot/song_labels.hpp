#pragma once
/// What a song picture writes beside its lanes and under its title about
/// the song's parameters and stingers: what a game can change or play while
/// the song plays.

#include <string>

#include "src/song/song.hpp"
#include "src/track/entries/layer.hpp"

namespace melodrome::plot {

/// A layer's mix: "vol 0.8  pan -0.3", or with its volume bound to a
/// parameter "vol ← danger ×0.5  pan 0" (the scale only when it is not 1).
std::string mix_label(const track::Layer& layer);

/// The layer's filters that follow a parameter, "lowpass ← danger,
/// highpass ← calm"; empty when it has none.
std::string parameter_filters_label(const track::Layer& layer);

/// The song's parameters with their defaults and its tempo and volume
/// bindings, "parameters danger 0, pace 120   tempo ← pace   volume ← music";
/// empty when it has none.
std::string song_parameters_label(const song::Song& song);

/// What the game may play over the song, "stingers arp on pluck, hit on
/// drum"; empty when it declares none.
std::string song_stingers_label(const song::Song& song);

}  // namespace melodrome::plot
