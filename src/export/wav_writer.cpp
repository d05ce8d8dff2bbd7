/*
 * Writes stereo 32-bit float WAV files through a ReplacingFile, so the target changes only when
 * finish commits. create writes the 68-byte header with its sizes filled in for a known frame
 * count. create_growing writes that header for the largest allowed count, and finish seeks back to
 * patch the two size fields with what was written. Samples pass through an 8192-byte
 * BufferedWriter into the unbuffered stream, and write calls start_storing on the file every 2^20
 * values. write_wav is create, one write and finish for a whole buffer.
 */
#include "src/export/wav_writer.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "src/text/replacing_file.hpp"
#include "src/song/frames.hpp"
#include "src/render/render_error.hpp"

namespace melodrome::exporter {

namespace {

constexpr std::size_t kBufferBytes = 8192;
/// Values written between requests to start storing the file: 4 MiB.
constexpr std::uint64_t kStoreEveryValues = std::uint64_t{1} << 20;
// The header ends where the data begins; the RIFF size counts everything after its first 8 bytes,
// hence the data bytes plus 60.
constexpr std::size_t kHeaderBytes = 68;

// Little-endian on every host: 0x1234 is stored as 0x34, then 0x12.
void put_u16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

/// The header with both size fields 0.
std::array<unsigned char, kHeaderBytes> empty_header() {
  std::array<unsigned char, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_u32(&h[16], 40);
  put_u16(&h[20], 0xFFFE);
  put_u16(&h[22], 2);
  put_u32(&h[24], song::kSampleRate);
  put_u32(&h[28], song::kSampleRate * 8);  // bytes a second: two channels of 4-byte floats
  put_u16(&h[32], 8);
  put_u16(&h[34], 32);
  put_u16(&h[36], 22);
  put_u16(&h[38], 32);
  put_u32(&h[40], 3);
  constexpr unsigned char kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::memcpy(&h[44], kFloatGuid, 16);
  std::memcpy(&h[60], "data", 4);
  return h;
}

/// Collects bytes and hands them to the file 8192 at a time.
class BufferedWriter {
 public:
  explicit BufferedWriter(std::FILE* file) : file_(file) {}

  // Copies in pieces that fit and flushes each time the buffer fills: 10000 bytes into an empty
  // buffer flush 8192 and keep 1808.
  bool write(const unsigned char* bytes, std::size_t n) {
    while (n > 0) {
      const std::size_t take = std::min(n, kBufferBytes - used_);
      std::memcpy(buffer_.data() + used_, bytes, take);
      used_ += take, bytes += take, n -= take;
      if (used_ == kBufferBytes && !flush()) return false;
    }
    return true;
  }

  bool flush() {
    if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) return false;
    used_ = 0;
    return true;
  }

 private:
  std::FILE* file_;
  std::array<unsigned char, kBufferBytes> buffer_{};
  std::size_t used_ = 0;
};

bool write_samples(BufferedWriter& out, std::span<const float> samples) {
  // On a little-endian host the floats already have the file's byte order and are copied as they
  // are; otherwise each float's bits are stored through put_u32.
  if constexpr (std::endian::native == std::endian::little) {
    return out.write(reinterpret_cast<const unsigned char*>(samples.data()), samples.size_bytes());
  } else {
    for (float s : samples) {
      unsigned char bytes[4];
      put_u32(bytes, std::bit_cast<std::uint32_t>(s));
      if (!out.write(bytes, 4)) return false;
    }
    return true;
  }
}

}  // namespace

struct WavFile::State {
  // out takes file's stream, so file must be declared before out so that it is initialized first.
  explicit State(text::ReplacingFile replacing) : file(std::move(replacing)), out(file.get()) {}
  text::ReplacingFile file;
  BufferedWriter out;
  std::uint64_t expected_values = 0;
  std::uint64_t written_values = 0;
  bool growing = false;             ///< the size fields are written at the end
  std::uint64_t stored_values = 0;  ///< written when storing last started
};

WavFile::WavFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
WavFile::WavFile(WavFile&&) noexcept = default;
WavFile::~WavFile() = default;

std::expected<WavFile, ExportError> WavFile::create(const std::filesystem::path& path, std::uint64_t frames) {
  // The size fields are 32 bits, and the whole file must stay within them.
  if (frames > render::kMaxLayerFrames) return std::unexpected(ExportError{WavTooLong{}});
  auto file = text::ReplacingFile::create(path);
  if (!file) return std::unexpected(ExportError{WriteAudio{}});
  // The file gets our 8192-byte buffer and no second one of the library's.
  std::setvbuf(file->get(), nullptr, _IONBF, 0);
  auto state = std::make_unique<State>(std::move(*file));
  state->expected_values = 2 * frames;
  auto head = empty_header();
  // Eight bytes a frame: 44100 frames give 352800 data bytes and a RIFF size of 352860. The frame
  // cap above keeps this within 32 bits.
  const auto data_bytes = static_cast<std::uint32_t>(frames * 8);
  put_u32(&head[4], data_bytes + 60);
  put_u32(&head[64], data_bytes);
  if (!state->out.write(head.data(), head.size())) return std::unexpected(ExportError{WriteAudio{}});
  return WavFile(std::move(state));
}

std::expected<WavFile, ExportError> WavFile::create_growing(const std::filesystem::path& path) {
  auto file = create(path, render::kMaxLayerFrames);
  if (!file) return file;
  // The header already announces the largest allowed length, so write's check against
  // expected_values is what stops a session that runs longer.
  file->state_->growing = true;
  return file;
}

std::expected<void, ExportError> WavFile::write(std::span<const float> samples) {
  State& s = *state_;
  s.written_values += samples.size();
  // Past the announced length, a growing file fails with WavTooLong and a fixed one with
  // WriteAudio.
  if (s.growing && s.written_values > s.expected_values) return std::unexpected(ExportError{WavTooLong{}});
  if (s.written_values > s.expected_values || !write_samples(s.out, samples)) {
    return std::unexpected(ExportError{WriteAudio{}});
  }
  // Storing a long render as it is written spares the wait at the end.
  if (s.written_values - s.stored_values >= kStoreEveryValues) {
    s.file.start_storing();
    s.stored_values = s.written_values;
  }
  return {};
}

std::expected<void, ExportError> WavFile::finish() {
  State& s = *state_;
  if (s.growing) {
    // Flushed before seeking, so no buffered bytes land after the patched size fields.
    if (!s.out.flush()) return std::unexpected(ExportError{WriteAudio{}});
    unsigned char sizes[4];
    // Four bytes a value: 1000 frames are 2000 values, 8000 data bytes and a RIFF size of 8060.
    const auto data_bytes = static_cast<std::uint32_t>(s.written_values * 4);
    std::FILE* file = s.file.get();
    bool written = true;
    for (const auto& [offset, value] : {std::pair{4L, data_bytes + 60}, std::pair{64L, data_bytes}}) {
      put_u32(sizes, value);
      written = written && std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, file) == 4;
    }
    if (!written || !s.file.commit()) return std::unexpected(ExportError{WriteAudio{}});
    return {};
  }
  // A fixed-length file must get exactly its announced values; with fewer, nothing is committed.
  if (s.written_values != s.expected_values || !s.out.flush() || !s.file.commit()) {
    return std::unexpected(ExportError{WriteAudio{}});
  }
  return {};
}

std::expected<void, ExportError> write_wav(std::span<const float> samples, const std::filesystem::path& path) {
  auto file = WavFile::create(path, samples.size() / 2);
  if (!file) return std::unexpected(std::move(file.error()));
  // An odd last value is dropped: 5 values make 2 frames, and 4 values are written.
  if (auto wrote = file->write(samples.first(samples.size() / 2 * 2)); !wrote) return wrote;
  return file->finish();
}

}  // namespace melodrome::exporter
