#include "src/render/sample.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <numeric>
#include <system_error>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MELODROME_GATHER_KERNEL 1
#endif

#include "src/text/file.hpp"
#include "src/text/result.hpp"
#include "src/song/frames.hpp"
#include "src/render/audio_decoder.hpp"
#include "src/synth/hot_path.hpp"

namespace melodrome::render {

namespace {

using text::fail;

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

/// A decoded file's first channel brought to 44100 Hz, or why it would not decode.
std::expected<DecodedSample, RenderError> at_engine_rate(std::expected<DecodedAudio, std::string> decoded,
                                                         const std::string& key) {
  if (!decoded) return fail(RenderError{DecodeAudio{key, std::move(decoded.error())}});
  return std::make_shared<const std::vector<float>>(
      decoded->rate == song::kSampleRate ? std::move(decoded->frames) : to_engine_rate(decoded->frames, decoded->rate));
}

constexpr std::size_t kSampleRun = 256;
constexpr std::uint64_t kSmallIndex = std::uint64_t{1} << 30;

/// Frame i of a resampled note before its gain: position speed * i read
/// between its two neighbouring sample frames, the last frame standing in
/// beyond the end.
float resampled(const float* sample, std::uint64_t last, float speed, std::uint64_t i) {
  const float position = speed * static_cast<float>(i);
  const std::uint64_t j = std::min(song::saturating_u64(position), last);
  const float a = sample[j];
  const float b = j < last ? sample[j + 1] : a;
  return std::fma(b - a, position - static_cast<float>(j), a);
}

/// Whether a run can use 32-bit frame numbers, positions and indices, where
/// the conversions are exact and whole runs go through vector registers.
/// Positions only grow, so the run's last is its largest.
bool small_run(std::uint64_t last, float speed, std::uint64_t first, std::size_t count) {
  if (!(speed > 0.0f) || !std::isfinite(speed)) return false;
  const float final_position = speed * static_cast<float>(first + count - 1);
  return first + count <= kSmallIndex && final_position < static_cast<float>(kSmallIndex) && last < kSmallIndex;
}

/// Frames `first` .. `first + count` of a resampled note, times their gains
/// and the volume.
MELODROME_HOT_PATH void resample_run(const float* sample, std::uint64_t last, float speed, float volume,
                                     std::uint64_t first, const float* gains, float* out, std::size_t count) {
  if (small_run(last, speed, first, count)) {
    // Positions and fractions, then the two neighbours, then the values:
    // the first and last passes run many frames per instruction.
    const auto start = static_cast<std::int32_t>(first);
    const auto end = static_cast<std::int32_t>(last);
    const auto frames = static_cast<std::int32_t>(count);
    std::array<std::int32_t, kSampleRun> index;
    std::array<float, kSampleRun> fraction;
    std::array<float, kSampleRun> before;
    std::array<float, kSampleRun> after;
    for (std::int32_t k = 0; k < frames; ++k) {
      const float position = speed * static_cast<float>(start + k);
      const std::int32_t j = std::min(static_cast<std::int32_t>(position), end);
      index[k] = j;
      fraction[k] = position - static_cast<float>(j);
    }
    for (std::int32_t k = 0; k < frames; ++k) {
      const std::int32_t j = index[k];
      before[k] = sample[j];
      after[k] = sample[std::min(j + 1, end)];  // the frame itself at the end
    }
    for (std::int32_t k = 0; k < frames; ++k) {
      const float a = before[k];
      out[k] = std::fma(after[k] - a, fraction[k], a) * gains[k] * volume;
    }
    return;
  }
  for (std::size_t k = 0; k < count; ++k) out[k] = resampled(sample, last, speed, first + k) * gains[k] * volume;
}

#ifdef MELODROME_GATHER_KERNEL
/// The run above, eight frames per step, each through the same operations
/// in the same order; the neighbours come from gathers, which compilers do
/// not emit on their own for most processors.
__attribute__((target("avx2,fma"))) void gather_run(const float* sample, std::uint64_t last, float speed, float volume,
                                                    std::uint64_t first, const float* gains, float* out,
                                                    std::size_t count) {
  if (!small_run(last, speed, first, count)) {
    resample_run(sample, last, speed, volume, first, gains, out, count);
    return;
  }
  const auto end_frame = static_cast<std::int32_t>(last);
  const __m256i end = _mm256_set1_epi32(end_frame);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i eight = _mm256_set1_epi32(8);
  const __m256 speeds = _mm256_set1_ps(speed);
  const __m256 volumes = _mm256_set1_ps(volume);
  __m256i frame =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(first)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256 position = _mm256_mul_ps(speeds, _mm256_cvtepi32_ps(frame));
    const __m256i j = _mm256_min_epi32(_mm256_cvttps_epi32(position), end);
    const __m256 fraction = _mm256_sub_ps(position, _mm256_cvtepi32_ps(j));
    // Positions only grow, so the eight frames read from the sample frames
    // between the first's and the last's: up to twice the recorded speed
    // these are one or two vectors of neighbours, shuffled into place,
    // in place of gathers.
    const std::int32_t j0 = _mm256_cvtsi256_si32(j);
    const std::int32_t span = _mm256_extract_epi32(j, 7) - j0;
    const __m256i offset = _mm256_sub_epi32(j, _mm256_set1_epi32(j0));
    __m256 a;
    __m256 b;
    if (span < 8 && j0 + 8 <= end_frame) {
      a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(sample + j0), offset);
      b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(sample + j0 + 1), offset);
    } else if (span < 16 && j0 + 16 <= end_frame) {
      const __m256 upper = _mm256_castsi256_ps(_mm256_cmpgt_epi32(offset, seven));
      a = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(sample + j0), offset),
                           _mm256_permutevar8x32_ps(_mm256_loadu_ps(sample + j0 + 8), offset), upper);
      b = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(sample + j0 + 1), offset),
                           _mm256_permutevar8x32_ps(_mm256_loadu_ps(sample + j0 + 9), offset), upper);
    } else {
      a = _mm256_i32gather_ps(sample, j, 4);
      b = _mm256_i32gather_ps(sample, _mm256_min_epi32(_mm256_add_epi32(j, one), end), 4);
    }
    const __m256 value = _mm256_fmadd_ps(_mm256_sub_ps(b, a), fraction, a);
    _mm256_storeu_ps(out + k, _mm256_mul_ps(_mm256_mul_ps(value, _mm256_loadu_ps(gains + k)), volumes));
    frame = _mm256_add_epi32(frame, eight);
  }
  if (k < count) resample_run(sample, last, speed, volume, first + k, gains + k, out + k, count - k);
}
#endif

}  // namespace

ResampleKernel fastest_resample_kernel() {
#ifdef MELODROME_GATHER_KERNEL
  static const bool gathers = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return gathers ? ResampleKernel::gather : ResampleKernel::portable;
#else
  return ResampleKernel::portable;
#endif
}

DecodedSample SampleCache::find(const std::string& key) const {
  const auto found = samples_.find(key);
  return found == samples_.end() ? nullptr : found->second;
}

void SampleCache::store(std::string key, DecodedSample sample) { samples_.emplace(std::move(key), std::move(sample)); }

std::filesystem::path resolve_path(const std::optional<std::filesystem::path>& base_directory,
                                   const std::filesystem::path& path) {
  if (!base_directory || path.is_absolute()) return path;
  return *base_directory / path;
}

std::expected<DecodedSample, RenderError> load_sample(const std::filesystem::path& path, SampleCache& cache,
                                                      const track::DecodedSamples* preloaded) {
  std::string key = text::utf8_of(path);
  if (DecodedSample cached = cache.find(key)) return cached;
  if (preloaded) {
    if (const auto found = preloaded->find(key); found != preloaded->end()) return found->second;
  }

  // A folder opens for reading on some systems and then fails every read.
  if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
    return fail(RenderError{OpenAudio{key, os_error(EISDIR)}});
  }
  errno = 0;
  const text::File file(text::open_file(path, "rb"));
  if (!file) return fail(RenderError{OpenAudio{key, os_error(errno ? errno : EIO)}});
  auto sample = at_engine_rate(decode_first_channel(file.get()), key);
  if (!sample) return fail(std::move(sample.error()));
  cache.store(std::move(key), *sample);
  return *sample;
}

std::expected<track::DecodedSamples, RenderError> decode_samples(const track::SongProgram& program,
                                                                 const track::ReadBytes& read) {
  track::DecodedSamples decoded;
  SampleCache cache;
  for (const auto& sound : program.document.sections.sounds.entries) {
    for (const song::SampleZone& zone : sound.value.samples) {
      const std::filesystem::path path = resolve_path(program.base_directory, text::path_from_utf8(zone.path));
      std::string key = text::utf8_of(path);
      if (decoded.contains(key)) continue;
      std::expected<DecodedSample, RenderError> sample;
      if (read) {
        const auto bytes = read(path);
        if (!bytes) return fail(RenderError{OpenAudio{key, bytes.error()}});
        sample = at_engine_rate(decode_first_channel(std::as_bytes(std::span(*bytes))), key);
      } else {
        sample = load_sample(path, cache);
      }
      if (!sample) return fail(std::move(sample.error()));
      decoded.emplace(std::move(key), std::move(*sample));
    }
  }
  return decoded;
}

std::vector<float> to_engine_rate(std::span<const float> frames, std::uint32_t rate) {
  if (rate == song::kSampleRate) return {frames.begin(), frames.end()};
  if (rate == 0 || frames.empty()) return {};
  const std::uint64_t divisor = std::gcd(std::uint64_t{rate}, std::uint64_t{song::kSampleRate});
  const std::uint64_t up = song::kSampleRate / divisor;  // output frames per step
  const std::uint64_t down = rate / divisor;             // input frames per step
  const std::uint64_t count = (frames.size() * up + down - 1) / down;
  std::vector<float> out(count);
  const float step = static_cast<float>(up);
  std::uint64_t j = 0;          // input frame before output frame k
  std::uint64_t remainder = 0;  // and how far past it, in 1/up of a frame
  for (std::uint64_t k = 0; k < count; ++k) {
    const float a = frames[j];
    const float b = j + 1 < frames.size() ? frames[j + 1] : a;
    out[k] = std::fma(b - a, static_cast<float>(remainder) / step, a);
    remainder += down;
    j += remainder / up;
    remainder %= up;
  }
  return out;
}

const song::SampleZone* choose_zone(std::span<const song::SampleZone> zones, float pitch) {
  if (zones.empty()) return nullptr;
  for (const song::SampleZone& zone : zones) {
    if (zone.low <= pitch && pitch <= zone.high) return &zone;
  }
  if (zones.size() == 1) return &zones.front();
  auto distance = [pitch](const song::SampleZone& zone) {
    return std::fmin(std::fabs(zone.low - pitch), std::fabs(zone.high - pitch));
  };
  const song::SampleZone* nearest = &zones.front();
  float nearest_distance = distance(*nearest);
  for (const song::SampleZone& zone : zones.subspan(1)) {
    if (const float d = distance(zone); d < nearest_distance) {
      nearest = &zone;
      nearest_distance = d;
    }
  }
  return nearest;
}

void resample_with_volume(std::span<const float> sample, float speed, std::uint64_t n,
                          std::span<const song::WavePoint> envelope, float volume, std::uint64_t first,
                          std::span<float> out, ResampleKernel kernel) {
#ifdef MELODROME_GATHER_KERNEL
  // Asking for gathers where the processor has none would stop the program.
  const bool gathers = kernel == ResampleKernel::gather && fastest_resample_kernel() == ResampleKernel::gather;
  const auto run_of = gathers ? gather_run : resample_run;
#else
  (void)kernel;
  const auto run_of = resample_run;
#endif
  const float length = static_cast<float>(n);
  song::EnvelopeCursor gains(envelope);
  std::array<float, kSampleRun> run_gains;
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t run = std::min(kSampleRun, out.size() - done);
    const std::uint64_t at = first + done;
    if (gains.constant()) {
      std::fill_n(run_gains.begin(), run, gains.at(0.0f));
    } else {
      for (std::size_t k = 0; k < run; ++k) run_gains[k] = gains.at(static_cast<float>(at + k) / length);
    }
    run_of(sample.data(), sample.size() - 1, speed, volume, at, run_gains.data(), out.data() + done, run);
    done += run;
  }
}

std::vector<float> resample_with_volume(std::span<const float> sample, float speed, std::uint64_t n,
                                        std::span<const song::WavePoint> envelope, float volume) {
  std::vector<float> out(n);
  resample_with_volume(sample, speed, n, envelope, volume, 0, out);
  return out;
}

}  // namespace melodrome::render
