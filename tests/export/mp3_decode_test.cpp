// The MP3 output decoded back by the ffmpeg command: its length, level and
// channels against the song's own frames.

#include "src/export/mp3.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/mp3_frames.hpp"
#include "render/render_documents.hpp"
#include "src/export/exports.hpp"
#include "test_files.hpp"

namespace melodrome::exporter {
namespace {

using test_files::little_endian;
using test_files::read_bytes;
using test_files::ScratchDir;

namespace fs = std::filesystem;

struct Decoded {
  int channels = 0;
  std::uint32_t sample_rate = 0;
  std::vector<std::int16_t> samples;  // interleaved
};

/// Reads the fmt and data chunks of a 16-bit PCM WAV file, skipping any other chunk.
Decoded read_pcm_wav(const fs::path& path) {
  const auto b = read_bytes(path);
  Decoded d;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const std::size_t size = little_endian(b, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      d.channels = static_cast<int>(little_endian(b, body + 2, 2));
      d.sample_rate = little_endian(b, body + 4, 4);
    } else if (id == "data") {
      for (std::size_t i = body; i + 1 < std::min(b.size(), body + size); i += 2)
        d.samples.push_back(static_cast<std::int16_t>(little_endian(b, i, 2)));
    }
    at = body + size + size % 2;
  }
  return d;
}

/// The root mean square of one channel over the middle half of the audio,
/// away from the encoder's start-up delay and padding.
double middle_rms(const std::vector<std::int16_t>& interleaved, std::size_t channel) {
  const std::size_t frames = interleaved.size() / 2;
  double sum = 0.0;
  for (std::size_t f = frames / 4; f < 3 * frames / 4; ++f) {
    const double v = interleaved[2 * f + channel];
    sum += v * v;
  }
  return std::sqrt(sum / double(frames / 2));
}

TEST(Mp3, OneSecondOfStereoDecodesBackToOneSecondAt44100) {
  const ScratchDir dir;
  const auto path = dir.path() / "tone.mp3";
  // Different levels on the two channels show that left and right stay apart.
  std::vector<float> mix(2 * 44100);
  for (std::size_t f = 0; f < 44100; ++f) {
    const float s = std::sin(6.2831855f * 440.0f * static_cast<float>(f) / 44100.0f);
    mix[2 * f] = 0.5f * s;
    mix[2 * f + 1] = 0.25f * s;
  }
  const auto result = write_mp3(mix, path);
  ASSERT_TRUE(result) << message(result.error());
  const auto bytes = read_bytes(path);
  EXPECT_TRUE(has_frame_sync(bytes));
  EXPECT_LE(bytes.size(), 44100u + 11025u + 7200u);

  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const auto wav = dir.path() / "decoded.wav";
  const std::string command =
      "ffmpeg -nostdin -v error -y -i '" + path.string() + "' -c:a pcm_s16le '" + wav.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Decoded decoded = read_pcm_wav(wav);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.sample_rate, 44100u);
  const double seconds = double(decoded.samples.size()) / 2.0 / 44100.0;
  EXPECT_NEAR(seconds, 1.0, 0.03);
  // A lossy round trip: the level within 10 %, the two channels still apart.
  const double left = middle_rms(decoded.samples, 0), right = middle_rms(decoded.samples, 1);
  EXPECT_NEAR(left / (0.5 * 32767 / std::sqrt(2.0)), 1.0, 0.1);
  EXPECT_NEAR(left / right, 2.0, 0.1);
}

double rms(const std::vector<std::int16_t>& interleaved, std::size_t channel, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t f = from; f < to; ++f) {
    const double v = interleaved[2 * f + channel];
    sum += v * v;
  }
  return std::sqrt(sum / double(to - from));
}

/// The file decoded by the ffmpeg command into 16-bit samples.
Decoded decode(const fs::path& file, const fs::path& wav) {
  const std::string command =
      "ffmpeg -nostdin -v error -y -i '" + file.string() + "' -c:a pcm_s16le '" + wav.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_pcm_wav(wav);
}

/// A one-note, one-second song whose tone sounds to its very last frame,
/// exported both ways: a decoder that reads the encoder's tag must give back
/// exactly the WAV's frames, and the last 50 ms must sound as loud as the
/// WAV's, not be cut off.
TEST(Mp3, DecodesToExactlyTheSongsFramesWithTheEndKept) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const ScratchDir dir;
  const auto program = render::documents::program(
      "# Sounds\n## tone\nsine 1\n# Songs\n## s\n@tempo 60\n@layer A\n"
      "# Layers\n## A\ntone 0 0 1\n");
  const auto wav = dir.path() / "song.wav", mp3 = dir.path() / "song.mp3";
  const auto wrote_wav = export_wav(program, "s", std::nullopt, wav);
  ASSERT_TRUE(wrote_wav) << message(wrote_wav.error());
  const auto wrote_mp3 = export_mp3(program, "s", std::nullopt, mp3);
  ASSERT_TRUE(wrote_mp3) << message(wrote_mp3.error());

  const Decoded expected = decode(wav, dir.path() / "wav16.wav");
  const Decoded decoded = decode(mp3, dir.path() / "mp3_16.wav");
  const std::size_t frames = expected.samples.size() / 2;
  ASSERT_GE(frames, 44100u);
  ASSERT_EQ(decoded.samples.size() / 2, frames);

  constexpr std::size_t kTail = 2205;  // 50 ms
  for (std::size_t channel : {0u, 1u}) {
    const double level = rms(expected.samples, channel, frames - kTail, frames);
    ASSERT_GT(level, 1000.0) << "the song must sound to its end";
    EXPECT_NEAR(rms(decoded.samples, channel, frames - kTail, frames) / level, 1.0, 0.1) << channel;
  }
}

}  // namespace
}  // namespace melodrome::exporter
