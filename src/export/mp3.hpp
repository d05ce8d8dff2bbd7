#pragma once
/// The MP3 file of a stereo mix: 16-bit samples encoded in memory in one
/// piece, then written to the file in one write.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

#include "src/export/export_error.hpp"

namespace melodrome::exporter {

/// x scaled by 32767 (not 32768), clamped to [-32768, 32767] and truncated
/// towards zero: 1.0 gives 32767, -1.0 gives -32767, NaN gives 0.
std::int16_t to_pcm16(float x);

/// An MP3 stream encoded block by block in memory, written to its file in
/// one piece when it is finished (through a temporary file put in place, so
/// a failure leaves no file and an earlier one of the same name untouched).
class Mp3Encoder {
 public:
  /// `Encoder` when the encoder cannot be set up.
  static std::expected<Mp3Encoder, ExportError> create();
  Mp3Encoder(Mp3Encoder&&) noexcept;
  ~Mp3Encoder();

  /// Encodes the next interleaved stereo samples at 44100 Hz (an odd last
  /// value is ignored). `Encoder` when the encoder fails or memory is short.
  std::expected<void, ExportError> encode(std::span<const float> samples);

  /// Flushes the encoder, puts its tag into the stream's first frame, and
  /// writes the file. `Encoder`, `CreateFile` or `WriteAudio` on failure.
  std::expected<void, ExportError> finish(const std::filesystem::path& path);

 private:
  struct State;
  explicit Mp3Encoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Encodes interleaved stereo samples at 44100 Hz (an odd last value is
/// ignored) with the encoder's default bit rate and mode at its highest
/// quality, then creates the file and writes the bytes. The stream's first
/// frame is the encoder's tag, which marks its start-up delay and end padding,
/// so a decoder that reads it gives back exactly the mix's frames.
/// Errors: `Encoder` when the encoder fails or the mix is too long for it
/// (more frames than fit a 32-bit signed count), with no file created;
/// `CreateFile` when the file cannot be created; `WriteAudio` when the bytes
/// cannot be written.
std::expected<void, ExportError> write_mp3(std::span<const float> mix, const std::filesystem::path& path);

}  // namespace melodrome::exporter
