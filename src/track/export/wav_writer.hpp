#pragma once
/// The stereo 32-bit float WAV file: a 68-byte extensible header with an
/// IEEE-float sub-format, then the samples exactly as rendered.

#include <expected>
#include <filesystem>
#include <span>

#include "src/track/export/export_error.hpp"

namespace melodrome::exporter {

/// Writes interleaved stereo samples at 44100 Hz. Any failure, including a
/// path in a missing directory or a failing close, is `WriteAudio`; a partly
/// written file stays. More than `player::kMaxLayerFrames` frames, which the
/// 32-bit size fields cannot describe, are `WavTooLong` before any file exists.
std::expected<void, ExportError> write_wav(std::span<const float> samples, const std::filesystem::path& path);

}  // namespace melodrome::exporter
