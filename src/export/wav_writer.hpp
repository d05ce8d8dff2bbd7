#pragma once
/// The stereo 32-bit float WAV file: a 68-byte extensible header with an
/// IEEE-float sub-format, then the samples exactly as rendered.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

#include "src/export/export_error.hpp"

namespace melodrome::exporter {

/// A WAV file of a length known before its first sample, written block by
/// block beside its target and put in the target's place by `finish`. Until
/// then, and after any failure, the target is as it was.
class WavFile {
 public:
  /// Writes the header for `frames` stereo frames at 44100 Hz. More than
  /// `render::kMaxLayerFrames` frames, which the 32-bit size fields cannot
  /// describe, are `WavTooLong` before any file exists; a file that cannot be
  /// created (a missing directory, say) is `WriteAudio`.
  static std::expected<WavFile, ExportError> create(const std::filesystem::path& path, std::uint64_t frames);
  /// A file whose length is known only at its end (a session that plays
  /// until it stops): the size fields are written by `finish`, and more than
  /// `render::kMaxLayerFrames` frames are `WavTooLong`. The bytes are those
  /// `create` would give for the frames written.
  static std::expected<WavFile, ExportError> create_growing(const std::filesystem::path& path);
  WavFile(WavFile&&) noexcept;
  ~WavFile();

  /// The next interleaved samples. `WriteAudio` when they cannot be written.
  std::expected<void, ExportError> write(std::span<const float> samples);

  /// Checks that exactly the announced frames were written, stores the file
  /// and puts it in place; `WriteAudio` when any of that fails.
  std::expected<void, ExportError> finish();

 private:
  struct State;
  explicit WavFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Writes interleaved stereo samples at 44100 Hz as one whole file.
std::expected<void, ExportError> write_wav(std::span<const float> samples, const std::filesystem::path& path);

}  // namespace melodrome::exporter
