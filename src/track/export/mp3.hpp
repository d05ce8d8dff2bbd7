#pragma once
/// The MP3 file of a stereo mix: 16-bit samples encoded in memory in one
/// piece, then written to the file in one write.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "src/track/export/export_error.hpp"

namespace melodrome::exporter {

/// x scaled by 32767 (not 32768), clamped to [-32768, 32767] and truncated
/// towards zero: 1.0 gives 32767, -1.0 gives -32767, NaN gives 0.
std::int16_t to_pcm16(float x);

/// Encodes interleaved stereo samples at 44100 Hz (an odd last value is
/// ignored) with the encoder's default bit rate and mode at its highest
/// quality, then creates the file and writes the bytes. The stream's first
/// frame is the encoder's tag, which marks its start-up delay and end padding,
/// so a decoder that reads it gives back exactly the mix's frames.
/// Errors: `Encoder` when the encoder fails or the mix is too long for it
/// (more frames than fit a 32-bit signed count), with no file created;
/// `CreateFile` when the file cannot be created; `WriteAudio` when the bytes
/// cannot be written (a partial file may remain).
std::expected<void, ExportError> write_mp3(std::span<const float> mix, const std::filesystem::path& path);

}  // namespace melodrome::exporter
