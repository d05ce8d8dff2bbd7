#include "src/export/mp3.hpp"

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

#include "src/text/replacing_file.hpp"
#include "src/text/result.hpp"
#include "src/song/frames.hpp"

namespace melodrome::exporter {

namespace {

using text::fail;

struct LameClose {
  void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
/// Closing the handle closes the encoder, whichever way write_mp3 returns.
using LameHandle = std::unique_ptr<lame_global_flags, LameClose>;

/// The encoder reports to the standard error stream by default (for example
/// on flushing a mix without frames); only the driver may print.
void quiet(const char*, std::va_list) {}

/// Every setting we do not name keeps the encoder's default.
bool configure(lame_global_flags* flags) {
  lame_set_errorf(flags, quiet);
  lame_set_debugf(flags, quiet);
  lame_set_msgf(flags, quiet);
  return lame_set_num_channels(flags, 2) >= 0 &&
         lame_set_in_samplerate(flags, static_cast<int>(song::kSampleRate)) >= 0 && lame_set_quality(flags, 0) >= 0 &&
         lame_init_params(flags) >= 0;
}

ExportError encoder_error() { return ExportError{Encoder{}}; }

/// Makes room for `more` bytes after what is encoded; false when memory is short.
bool reserve_tail(std::vector<unsigned char>& encoded, std::size_t more) {
  try {
    encoded.resize(encoded.size() + more);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

std::int16_t to_pcm16(float x) {
  if (std::isnan(x)) return 0;
  const float scaled = std::min(32767.0f, std::max(-32768.0f, x * 32767.0f));
  return static_cast<std::int16_t>(scaled);  // truncates towards zero
}

struct Mp3Encoder::State {
  LameHandle lame;
  std::vector<short> pcm;
  std::vector<unsigned char> encoded;  ///< the whole stream, written in one piece at the end
};

Mp3Encoder::Mp3Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Mp3Encoder::Mp3Encoder(Mp3Encoder&&) noexcept = default;
Mp3Encoder::~Mp3Encoder() = default;

std::expected<Mp3Encoder, ExportError> Mp3Encoder::create() {
  auto state = std::make_unique<State>();
  state->lame.reset(lame_init());
  if (!state->lame || !configure(state->lame.get())) return fail(encoder_error());
  return Mp3Encoder(std::move(state));
}

std::expected<void, ExportError> Mp3Encoder::encode(std::span<const float> samples) {
  State& s = *state_;
  constexpr std::size_t kIntMax = std::numeric_limits<int>::max();
  const std::size_t frames = samples.size() / 2;
  if (frames == 0) return {};
  // The encoder's documented worst case for this many frames.
  const std::size_t capacity = frames + (frames + 3) / 4 + 7200;
  if (capacity > kIntMax) return fail(encoder_error());
  const std::size_t used = s.encoded.size();
  try {
    s.pcm.resize(2 * frames);
  } catch (const std::bad_alloc&) {
    return fail(encoder_error());
  }
  if (!reserve_tail(s.encoded, capacity)) return fail(encoder_error());
  // Left then right of each frame: the pairs of the mix, converted.
  for (std::size_t i = 0; i < s.pcm.size(); ++i) s.pcm[i] = to_pcm16(samples[i]);
  const int made = lame_encode_buffer_interleaved(s.lame.get(), s.pcm.data(), static_cast<int>(frames),
                                                  s.encoded.data() + used, static_cast<int>(capacity));
  if (made < 0 || static_cast<std::size_t>(made) > capacity) return fail(encoder_error());
  s.encoded.resize(used + static_cast<std::size_t>(made));
  return {};
}

std::expected<void, ExportError> Mp3Encoder::finish(const std::filesystem::path& path) {
  State& s = *state_;
  constexpr std::size_t kFlushRoom = 7200;
  const std::size_t used = s.encoded.size();
  if (!reserve_tail(s.encoded, kFlushRoom)) return fail(encoder_error());
  // The full flush pads and writes the last partial frame; a flush for a
  // following stream would keep it back, and the song's end with it.
  const int tail = lame_encode_flush(s.lame.get(), s.encoded.data() + used, static_cast<int>(kFlushRoom));
  if (tail < 0 || static_cast<std::size_t>(tail) > kFlushRoom) return fail(encoder_error());
  const std::size_t bytes = used + static_cast<std::size_t>(tail);
  s.encoded.resize(bytes);
  // The encoder reserved the first frame for its tag, which tells a decoder
  // the start-up delay and the padding to drop; only now can it be filled
  // in. It must fit the reserved frame exactly where the stream begins.
  if (const std::size_t tag = lame_get_lametag_frame(s.lame.get(), s.encoded.data(), bytes); tag > bytes) {
    return fail(encoder_error());
  }

  // Only now that the whole song is encoded does the file come into being.
  auto file = text::ReplacingFile::create(path);
  if (!file) return fail(ExportError{CreateFile{file.error().message()}});
  // Unbuffered, so the bytes go to the file in one write.
  std::setvbuf(file->get(), nullptr, _IONBF, 0);
  if (std::fwrite(s.encoded.data(), 1, bytes, file->get()) != bytes) return fail(ExportError{WriteAudio{}});
  if (!file->close()) return fail(ExportError{WriteAudio{}});
  // Putting the file in its place is creating it: a folder standing there fails here.
  if (auto placed = file->commit(); !placed) return fail(ExportError{CreateFile{placed.error().message()}});
  return {};
}

std::expected<void, ExportError> write_mp3(std::span<const float> mix, const std::filesystem::path& path) {
  auto encoder = Mp3Encoder::create();
  if (!encoder) return fail(std::move(encoder.error()));
  if (auto encoded = encoder->encode(mix); !encoded) return encoded;
  return encoder->finish(path);
}

}  // namespace melodrome::exporter
