#include "src/track/export/mp3.hpp"

#include <lame/lame.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "sections/result.hpp"

namespace melodrome::exporter {

namespace {

using sections::fail;

struct LameClose {
  void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
/// Closing the handle closes the encoder, whichever way write_mp3 returns.
using LameHandle = std::unique_ptr<lame_global_flags, LameClose>;

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

/// The encoder reports to the standard error stream by default (for example
/// on flushing a mix without frames); only the driver may print.
void quiet(const char*, std::va_list) {}

/// Every setting we do not name keeps the encoder's default.
bool configure(lame_global_flags* flags) {
  lame_set_errorf(flags, quiet);
  lame_set_debugf(flags, quiet);
  lame_set_msgf(flags, quiet);
  return lame_set_num_channels(flags, 2) >= 0 && lame_set_in_samplerate(flags, 44100) >= 0 &&
         lame_set_quality(flags, 0) >= 0 && lame_init_params(flags) >= 0;
}

ExportError encoder_error() { return ExportError{Encoder{}}; }

}  // namespace

std::int16_t to_pcm16(float x) {
  if (std::isnan(x)) return 0;
  const float scaled = std::min(32767.0f, std::max(-32768.0f, x * 32767.0f));
  return static_cast<std::int16_t>(scaled);  // truncates towards zero
}

std::expected<void, ExportError> write_mp3(std::span<const float> mix, const std::filesystem::path& path) {
  constexpr std::size_t kIntMax = std::numeric_limits<int>::max();
  const std::size_t frames = mix.size() / 2;
  // The encoder's documented worst case for this many frames, plus room for the flush.
  const std::size_t capacity = frames + (frames + 3) / 4 + 7200;
  // The encoder counts frames and bytes in int; a mix beyond that (over
  // 13 hours) is refused rather than wrapped.
  if (capacity > kIntMax) return fail(encoder_error());

  std::vector<short> pcm;
  std::vector<unsigned char> encoded;
  try {
    pcm.resize(2 * frames);
    encoded.resize(capacity);
  } catch (const std::bad_alloc&) {
    return fail(encoder_error());
  }
  // Left then right of each frame: the pairs of the mix, converted in place.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = to_pcm16(mix[i]);

  const LameHandle lame{lame_init()};
  if (!lame || !configure(lame.get())) return fail(encoder_error());

  const int n = static_cast<int>(frames);
  const int m = static_cast<int>(capacity);
  const int head = lame_encode_buffer_interleaved(lame.get(), pcm.data(), n, encoded.data(), m);
  if (head < 0 || head > m) return fail(encoder_error());
  // The full flush pads and writes the last partial frame; a flush for a
  // following stream would keep it back, and the song's end with it.
  const int tail = lame_encode_flush(lame.get(), encoded.data() + head, m - head);
  if (tail < 0 || tail > m - head) return fail(encoder_error());
  const auto bytes = static_cast<std::size_t>(head) + static_cast<std::size_t>(tail);
  // The encoder reserved the first frame for its tag, which tells a decoder
  // the start-up delay and the padding to drop; only now can it be filled
  // in. It must fit the reserved frame exactly where the stream begins.
  if (const std::size_t tag = lame_get_lametag_frame(lame.get(), encoded.data(), bytes); tag > bytes) {
    return fail(encoder_error());
  }

  // Only now that the whole song is encoded does the file come into being.
  File file(std::fopen(path.string().c_str(), "wb"));
  if (!file) return fail(ExportError{CreateFile{std::error_code(errno, std::generic_category()).message()}});
  // Unbuffered, so the bytes go to the file in one write.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  if (std::fwrite(encoded.data(), 1, bytes, file.get()) != bytes) return fail(ExportError{WriteAudio{}});
  // A failing close can lose what the system had not yet stored.
  if (std::fclose(file.release()) != 0) return fail(ExportError{WriteAudio{}});
  return {};
}

}  // namespace melodrome::exporter
