#pragma once
/// The words the line grammars know, for the checker's "did you mean" when a
/// document spells one wrong. The parsers read each word where it is used;
/// a test holds these lists to what they accept.

#include <array>
#include <string_view>

namespace melodrome::track {

/// After '@' in a song block.
inline constexpr std::array<std::string_view, 11> kSongDirectives = {
    "layer", "tempo", "signature", "seed", "length", "marker", "param", "jump", "jump-at", "volume", "stinger"};
/// After '@' in a layer block.
inline constexpr std::array<std::string_view, 8> kLayerDirectives = {"volume", "pan",  "mute",   "solo",
                                                                     "loop",   "root", "tuning", "effect"};
/// After '@' in a sound block.
inline constexpr std::array<std::string_view, 18> kSoundDirectives = {
    "volume", "sustain", "noise",   "distortion", "detune",  "vol-jitter", "duty_sweep", "steps",    "slide",
    "attack", "decay",   "release", "vibrato",    "tremolo", "filter",     "sample",     "arpeggio", "voice"};
/// The first word of an '@effect'.
inline constexpr std::array<std::string_view, 9> kEffects = {
    "lowpass", "highpass", "reverb", "echo", "delay_sync", "tremolo", "bitcrusher", "compressor", "eq"};
/// Between a jump condition's source and its value; "==" first, since a
/// lone "=" is as near to "<" and ">" and meant as it.
inline constexpr std::array<std::string_view, 6> kComparisons = {"==", "!=", "<", "<=", ">", ">="};

}  // namespace melodrome::track
