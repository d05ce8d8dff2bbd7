#pragma once
/// The error of all rendering.

#include <cstdint>
#include <string>
#include <variant>

namespace melodrome::render {

/// "unknown sound '{}'"
struct UnknownSound { std::string name; };
/// "unknown song '{}'"
struct UnknownSong { std::string name; };
/// "unknown layer '{}'"
struct UnknownLayer { std::string name; };
/// "unknown motif '{}'"
struct UnknownMotif { std::string name; };
/// "cyclic subtrack '{}'"
struct CyclicSubtrack { std::string name; };
/// "unknown reverb '{}'"
struct UnknownReverb { std::string name; };
/// "unknown wave '{}'"
struct UnknownWave { std::string name; };
/// "sound '{}' is a voice sound; enable the 'speech' feature"
struct VoiceSoundUnsupported { std::string name; };
/// "could not open audio file '{}': {}"
struct OpenAudio { std::string path; std::string error; };
/// "could not decode audio file '{}': {}"
struct DecodeAudio { std::string path; std::string error; };
/// "layer '{}' is longer than 536870903 frames, the most a WAV file can hold"
/// Checked before any allocation, so an absurd note start fails at once.
struct TooLong { std::string layer; };
/// "not enough memory to render layer '{}'"
struct OutOfMemory { std::string layer; };
/// "not enough memory to mix the song"
struct MixOutOfMemory {};
/// "not enough memory to render the song"
struct SongOutOfMemory {};
/// "could not render layer '{}': {}", with what the failure says of itself
struct LayerFailed { std::string layer; std::string error; };

struct RenderError
    : std::variant<UnknownSound, UnknownSong, UnknownLayer, UnknownMotif, CyclicSubtrack, UnknownReverb,
                   UnknownWave, VoiceSoundUnsupported, OpenAudio, DecodeAudio, TooLong, OutOfMemory,
                   MixOutOfMemory, SongOutOfMemory, LayerFailed> {
  using variant::variant;
};

std::string message(const RenderError& error);

/// The most frames a layer may hold: the stereo float data of one more frame
/// would not fit the 32-bit size fields of a WAV file.
inline constexpr std::uint64_t kMaxLayerFrames = 536870903;

}  // namespace melodrome::render
