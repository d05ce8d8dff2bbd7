#pragma once
/// Reads recorded audio (WAV, MP3, FLAC, Ogg Vorbis, AAC in ADTS or MP4)
/// from an open file, recognising the format from the data alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace melodrome::render {

/// The first channel of a file's first audio stream, at the file's own rate.
struct DecodedAudio {
  std::vector<float> frames;
  std::uint32_t rate = 0;
};

/// Decodes the whole first audio stream of `file`, read from its current
/// position through an 8192-byte buffer, keeping only the first channel of
/// every frame as floats (integer samples scaled to -1..1). A file that is
/// not audio, or whose stream has no channel or no rate, gives the decoder's
/// own description of the fault. A stream that turns corrupt after its start
/// ends with what was decoded up to there. Nothing is printed.
std::expected<DecodedAudio, std::string> decode_first_channel(std::FILE* file);
/// The same from a file's bytes in memory (a game's asset pack).
std::expected<DecodedAudio, std::string> decode_first_channel(std::span<const std::byte> bytes);

#ifndef _WIN32
/// On Linux the decoder's libraries are opened on the first file decoded, so
/// that a program that decodes none never loads them: the decoder opens the
/// libavutil, libavcodec and libavformat of the versions it was built
/// against as this opens `files`, and fails every file with this error when
/// they cannot be opened or lack a function it calls.
std::expected<void, std::string> open_decoder_libraries(const std::array<const char*, 3>& files);
#endif

}  // namespace melodrome::render
