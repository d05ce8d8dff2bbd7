/*
 * Writes a stereo 32-bit float WAV in a single pass. It puts down a fixed 68-byte header whose two
 * size fields start at zero, streams the samples through an 8192-byte buffer, then seeks back to
 * patch both sizes once the data length is known. The library's own stdio buffer is turned off, so
 * BufferedWriter is the only buffering. Its final flush must run before the seeks, or the samples
 * would not yet be in the file. Every multi-byte value is written low byte first, whatever the
 * host's byte order.
 */
#include "src/track/export/wav_writer.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "src/track/player/player_error.hpp"

namespace melodrome::exporter {

namespace {

constexpr std::size_t kBufferBytes = 8192;
// 12 bytes for the RIFF tag, its size field and the WAVE tag, then 48 for the fmt chunk (8 of
// chunk header and 40 of body), then 8 for the data chunk header: 12 + 48 + 8 = 68.
constexpr std::size_t kHeaderBytes = 68;

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// Low byte first, the byte order the RIFF format uses for every field.
void put_u16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

/// The header with both size fields 0; they are patched after the samples.
std::array<unsigned char, kHeaderBytes> empty_header() {
  std::array<unsigned char, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_u32(&h[16], 40);
  put_u16(&h[20], 0xFFFE);
  put_u16(&h[22], 2);
  put_u32(&h[24], 44100);
  // Bytes per second: 44100 frames times 8 bytes per frame (2 channels of 4 bytes each) gives
  // 352800; the 8 below is that frame size.
  put_u32(&h[28], 352800);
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

  bool write(const unsigned char* bytes, std::size_t n) {
    while (n > 0) {
      // take is capped by the room left in the buffer, so a write larger than 8192 bytes goes
      // through in buffer-sized pieces, with a flush each time the buffer fills.
      const std::size_t take = std::min(n, kBufferBytes - used_);
      std::memcpy(buffer_.data() + used_, bytes, take);
      used_ += take, bytes += take, n -= take;
      if (used_ == kBufferBytes && !flush()) return false;
    }
    return true;
  }

  bool flush() {
    // On a failed write, used_ keeps its count; callers stop at the first false and do not retry.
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
  // On a little-endian host the floats' memory is already in file byte order, so the whole span is
  // copied as raw bytes.
  if constexpr (std::endian::native == std::endian::little) {
    return out.write(reinterpret_cast<const unsigned char*>(samples.data()), samples.size_bytes());
  } else {
    for (float s : samples) {
      unsigned char bytes[4];
      // bit_cast keeps the float's exact bits, NaN payloads included, and put_u32 lays them out
      // low byte first.
      put_u32(bytes, std::bit_cast<std::uint32_t>(s));
      if (!out.write(bytes, 4)) return false;
    }
    return true;
  }
}

}  // namespace

std::expected<void, ExportError> write_wav(std::span<const float> samples, const std::filesystem::path& path) {
  // The size fields are 32 bits, and the whole file must stay within them.
  if (samples.size() > 2 * player::kMaxLayerFrames) return std::unexpected(ExportError{WavTooLong{}});
  File file(std::fopen(path.string().c_str(), "wb"));
  if (!file) return std::unexpected(ExportError{WriteAudio{}});
  // The file gets our 8192-byte buffer and no second one of the library's.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);

  BufferedWriter out(file.get());
  const auto head = empty_header();
  if (!out.write(head.data(), head.size()) || !write_samples(out, samples) || !out.flush()) {
    return std::unexpected(ExportError{WriteAudio{}});
  }
  // The cast relies on the length check at the top to keep the byte count within 32 bits.
  const auto data_bytes = static_cast<std::uint32_t>(samples.size_bytes());
  unsigned char size[4];
  // The RIFF size counts everything after its own field: the 60 header bytes from offset 8 onward,
  // plus the data.
  put_u32(size, data_bytes + 60);
  // Offset 4 holds the RIFF size and offset 64 the data size. The && chain skips the remaining
  // steps once one fails, but the close below runs regardless.
  bool ok = std::fseek(file.get(), 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file.get()) == 4;
  put_u32(size, data_bytes);
  ok = ok && std::fseek(file.get(), 64, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file.get()) == 4;
  ok = ok && std::fflush(file.get()) == 0;
  // Closing can be the moment the system finds it cannot store the data.
  ok = (std::fclose(file.release()) == 0) && ok;
  if (!ok) return std::unexpected(ExportError{WriteAudio{}});
  return {};
}

}  // namespace melodrome::exporter
