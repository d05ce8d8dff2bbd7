#include "src/render/audio_decoder.hpp"

#include <cerrno>
#include <climits>
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <span>

#ifndef _WIN32
#include <dlfcn.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "src/text/result.hpp"

namespace melodrome::render {

namespace {

using text::fail;

constexpr int kReadBufferBytes = 8192;

// Every function the decoder calls, with the library (0 libavutil, 1
// libavcodec, 2 libavformat) that holds it.
#define MELODROME_DECODER_FUNCTIONS(X) \
  X(0, av_log_set_callback)            \
  X(0, av_strerror)                    \
  X(0, av_malloc)                      \
  X(0, av_free)                        \
  X(0, av_freep)                       \
  X(0, av_frame_alloc)                 \
  X(0, av_frame_free)                  \
  X(0, av_frame_unref)                 \
  X(0, av_sample_fmt_is_planar)        \
  X(0, av_get_packed_sample_fmt)       \
  X(1, avcodec_find_decoder)           \
  X(1, avcodec_alloc_context3)         \
  X(1, avcodec_free_context)           \
  X(1, avcodec_parameters_to_context)  \
  X(1, avcodec_open2)                  \
  X(1, avcodec_send_packet)            \
  X(1, avcodec_receive_frame)          \
  X(1, av_packet_alloc)                \
  X(1, av_packet_free)                 \
  X(1, av_packet_unref)                \
  X(2, avio_alloc_context)             \
  X(2, avio_context_free)              \
  X(2, avformat_alloc_context)         \
  X(2, avformat_open_input)            \
  X(2, avformat_find_stream_info)      \
  X(2, avformat_close_input)           \
  X(2, av_read_frame)

/// The decoder's functions, reached through one table whichever way they
/// are bound, so that decoding is the same code everywhere.
struct Library {
#define MELODROME_DECODER_MEMBER(library, name) decltype(&::name) name = nullptr;
  MELODROME_DECODER_FUNCTIONS(MELODROME_DECODER_MEMBER)
#undef MELODROME_DECODER_MEMBER
};

#ifdef _WIN32
/// A build that links the decoder in (Windows) takes the linked functions.
std::expected<Library, std::string> bind_library() {
  Library table;
#define MELODROME_DECODER_LINK(index, name) table.name = &::name;
  MELODROME_DECODER_FUNCTIONS(MELODROME_DECODER_LINK)
#undef MELODROME_DECODER_LINK
  return table;
}
#else
/// The libraries of the major versions the build was compiled against.
constexpr std::array<const char*, 3> kLibraryFiles = {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                                                      "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                                                      "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};

std::string not_loaded(const char* why) {
  return std::string("the decoder's libraries could not be loaded: ") + (why != nullptr ? why : "unknown error");
}

/// Opens `files` (libavutil, libavcodec, libavformat) and finds every
/// function in them; they stay open for the life of the process.
std::expected<Library, std::string> bind_library(const std::array<const char*, 3>& files) {
  std::array<void*, 3> handles{};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    handles[i] = dlopen(files[i], RTLD_LAZY | RTLD_LOCAL);
    if (handles[i] == nullptr) return fail(not_loaded(dlerror()));
  }
  Library table;
#define MELODROME_DECODER_FIND(index, name)                                          \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(handles[index], #name)); \
  if (table.name == nullptr) return fail(not_loaded(dlerror()));
  MELODROME_DECODER_FUNCTIONS(MELODROME_DECODER_FIND)
#undef MELODROME_DECODER_FIND
  return table;
}

std::expected<Library, std::string> bind_library() { return bind_library(kLibraryFiles); }
#endif

#undef MELODROME_DECODER_FUNCTIONS

/// The decoder's table, bound on the first sample decoded, or why it could
/// not be: a program that decodes nothing never maps the libraries, which
/// with their codecs' own dependencies are over a hundred files. Only our
/// own lines reach standard error: the libraries' log stays silent.
const std::expected<Library, std::string>& library() {
  static const std::expected<Library, std::string> bound = [] {
    auto found = bind_library();
    if (found) found->av_log_set_callback([](void*, int, const char*, std::va_list) {});
    return found;
  }();
  return bound;
}

/// The bound table, once `library()` has succeeded.
const Library& av() { return *library(); }

std::string library_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av().av_strerror(code, text, sizeof text) < 0) return "unknown error " + std::to_string(code);
  return text;
}

int read_file(void* opaque, std::uint8_t* buffer, int size) noexcept {
  auto* file = static_cast<std::FILE*>(opaque);
  const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), file);
  if (got > 0) return static_cast<int>(got);
  return std::ferror(file) ? AVERROR(EIO) : AVERROR_EOF;
}

/// Containers that keep their index at the end (MP4) need to seek.
std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) noexcept {
  auto* file = static_cast<std::FILE*>(opaque);
  if (whence & AVSEEK_SIZE) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0) return -1;
    return size;
  }
  whence &= ~AVSEEK_FORCE;
  if (offset < LONG_MIN || offset > LONG_MAX) return -1;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  if (std::fseek(file, static_cast<long>(offset), whence) != 0) return -1;
  return std::ftell(file);
}

/// Bytes in memory read as a file: where the next read starts.
struct MemoryFile {
  std::span<const std::byte> bytes;
  std::size_t at = 0;
};

int read_memory(void* opaque, std::uint8_t* buffer, int size) noexcept {
  auto* memory = static_cast<MemoryFile*>(opaque);
  const std::size_t got = std::min(static_cast<std::size_t>(size), memory->bytes.size() - memory->at);
  if (got == 0) return AVERROR_EOF;
  std::memcpy(buffer, memory->bytes.data() + memory->at, got);
  memory->at += got;
  return static_cast<int>(got);
}

std::int64_t seek_memory(void* opaque, std::int64_t offset, int whence) noexcept {
  auto* memory = static_cast<MemoryFile*>(opaque);
  const auto size = static_cast<std::int64_t>(memory->bytes.size());
  if (whence & AVSEEK_SIZE) return size;
  whence &= ~AVSEEK_FORCE;
  const std::int64_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? static_cast<std::int64_t>(memory->at)
                            : whence == SEEK_END ? size
                                                 : -1;
  if (base < 0 || offset < -base || offset > size - base) return -1;
  memory->at = static_cast<std::size_t>(base + offset);
  return base + offset;
}

struct IoFree {
  void operator()(AVIOContext* io) const {
    av().av_freep(&io->buffer);
    av().avio_context_free(&io);
  }
};
struct InputClose {
  void operator()(AVFormatContext* format) const { av().avformat_close_input(&format); }
};
struct CodecFree {
  void operator()(AVCodecContext* codec) const { av().avcodec_free_context(&codec); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av().av_packet_free(&packet); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av().av_frame_free(&frame); }
};

/// Appends the first channel of `frame` to `out` as floats.
void append_first_channel(const AVFrame& frame, std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const std::size_t count = static_cast<std::size_t>(frame.nb_samples);
  const int channels = frame.ch_layout.nb_channels;
  // Planar formats keep the first channel alone in the first plane.
  const std::size_t stride =
      av().av_sample_fmt_is_planar(format) || channels < 1 ? 1 : static_cast<std::size_t>(channels);
  const std::uint8_t* data = frame.data[0];
  if (data == nullptr || count == 0) return;
  // Grown geometrically: a reserve of just this frame's samples would copy
  // everything decoded so far once per frame.
  if (out.capacity() - out.size() < count) out.reserve(std::max(out.size() + count, 2 * out.capacity()));
  auto take = [&]<class T>(auto convert) {
    const T* samples = reinterpret_cast<const T*>(data);
    for (std::size_t i = 0; i < count; ++i) out.push_back(convert(samples[i * stride]));
  };
  switch (av().av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      take.operator()<std::uint8_t>(
          [](std::uint8_t v) { return static_cast<float>(static_cast<int>(v) - 128) / 128.0f; });
      break;
    case AV_SAMPLE_FMT_S16:
      take.operator()<std::int16_t>([](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
      break;
    case AV_SAMPLE_FMT_S32:
      take.operator()<std::int32_t>([](std::int32_t v) { return static_cast<float>(v) * 0x1p-31f; });
      break;
    case AV_SAMPLE_FMT_S64:
      take.operator()<std::int64_t>([](std::int64_t v) { return static_cast<float>(v) * 0x1p-63f; });
      break;
    case AV_SAMPLE_FMT_FLT:
      take.operator()<float>([](float v) { return v; });
      break;
    case AV_SAMPLE_FMT_DBL:
      take.operator()<double>([](double v) { return static_cast<float>(v); });
      break;
    default:
      break;
  }
}

/// Decodes what `read` and `seek` give from `source`: a file or bytes in memory.
std::expected<DecodedAudio, std::string> decode_through(void* source, int (*read)(void*, std::uint8_t*, int),
                                                        std::int64_t (*seek)(void*, std::int64_t, int)) {
  if (!library()) return fail(library().error());

  auto* buffer = static_cast<unsigned char*>(av().av_malloc(kReadBufferBytes));
  if (buffer == nullptr) return fail(library_error(AVERROR(ENOMEM)));
  std::unique_ptr<AVIOContext, IoFree> io(
      av().avio_alloc_context(buffer, kReadBufferBytes, 0, source, read, nullptr, seek));
  if (!io) {
    av().av_free(buffer);
    return fail(library_error(AVERROR(ENOMEM)));
  }

  AVFormatContext* opened = av().avformat_alloc_context();
  if (opened == nullptr) return fail(library_error(AVERROR(ENOMEM)));
  opened->pb = io.get();
  opened->flags |= AVFMT_FLAG_CUSTOM_IO;
  // No file name: the format is recognised from the data.
  if (const int code = av().avformat_open_input(&opened, nullptr, nullptr, nullptr); code < 0) {
    return fail(library_error(code));  // the context was freed by the failed open
  }
  const std::unique_ptr<AVFormatContext, InputClose> format(opened);
  if (const int code = av().avformat_find_stream_info(format.get(), nullptr); code < 0)
    return fail(library_error(code));

  const AVStream* stream = nullptr;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream = format->streams[i];
      break;
    }
  }
  if (stream == nullptr) return fail(std::string("no audio stream"));
  const AVCodecParameters& parameters = *stream->codecpar;
  if (parameters.ch_layout.nb_channels < 1) return fail(std::string("the audio stream has no channel"));
  if (parameters.sample_rate <= 0) return fail(std::string("the audio stream has no sample rate"));

  const AVCodec* decoder = av().avcodec_find_decoder(parameters.codec_id);
  if (decoder == nullptr) return fail(library_error(AVERROR_DECODER_NOT_FOUND));
  const std::unique_ptr<AVCodecContext, CodecFree> codec(av().avcodec_alloc_context3(decoder));
  if (!codec) return fail(library_error(AVERROR(ENOMEM)));
  if (const int code = av().avcodec_parameters_to_context(codec.get(), &parameters); code < 0) {
    return fail(library_error(code));
  }
  // Layers decode on their own threads already.
  codec->thread_count = 1;
  if (const int code = av().avcodec_open2(codec.get(), decoder, nullptr); code < 0) return fail(library_error(code));

  const std::unique_ptr<AVPacket, PacketFree> packet(av().av_packet_alloc());
  const std::unique_ptr<AVFrame, FrameFree> frame(av().av_frame_alloc());
  if (!packet || !frame) return fail(library_error(AVERROR(ENOMEM)));

  DecodedAudio audio;
  audio.rate = static_cast<std::uint32_t>(parameters.sample_rate);
  int first_fault = 0;  // the first decoding fault, reported when nothing decoded
  // Takes every frame the decoder has ready; false once it has no more to give.
  auto drain = [&]() -> bool {
    while (true) {
      const int code = av().avcodec_receive_frame(codec.get(), frame.get());
      if (code == AVERROR(EAGAIN)) return true;
      if (code == AVERROR_EOF) return false;
      if (code < 0) {
        if (first_fault == 0) first_fault = code;
        // Damaged data is skipped; anything else ends the stream here.
        return code == AVERROR_INVALIDDATA;
      }
      append_first_channel(*frame, audio.frames);
      av().av_frame_unref(frame.get());
    }
  };

  bool decoding = true;
  while (decoding && av().av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream->index) {
      const int code = av().avcodec_send_packet(codec.get(), packet.get());
      // A damaged packet is skipped; the next one may decode again.
      if (code < 0 && code != AVERROR(EAGAIN) && code != AVERROR_INVALIDDATA) {
        if (first_fault == 0) first_fault = code;
        decoding = false;
      } else {
        if (code == AVERROR_INVALIDDATA && first_fault == 0) first_fault = code;
        decoding = drain();
      }
    }
    av().av_packet_unref(packet.get());
  }
  if (av().avcodec_send_packet(codec.get(), nullptr) >= 0) drain();

  if (audio.frames.empty() && first_fault != 0) return fail(library_error(first_fault));
  return audio;
}

}  // namespace

#ifndef _WIN32
std::expected<void, std::string> open_decoder_libraries(const std::array<const char*, 3>& files) {
  auto bound = bind_library(files);
  if (!bound) return fail(std::move(bound.error()));
  return {};
}
#endif

std::expected<DecodedAudio, std::string> decode_first_channel(std::FILE* file) {
  return decode_through(file, read_file, seek_file);
}

std::expected<DecodedAudio, std::string> decode_first_channel(std::span<const std::byte> bytes) {
  MemoryFile memory{bytes};
  return decode_through(&memory, read_memory, seek_memory);
}

}  // namespace melodrome::render
