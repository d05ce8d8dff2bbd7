/*
 * Measures EBU R128 loudness and true peak by feeding interleaved stereo blocks into an ebur128
 * state, then turns the figures into one normalizing gain and report text. A LoudnessMeter is
 * created once, given every block in order through add, and read with loudness. In Pcm16 mode each
 * block is first converted with to_pcm16, so the figures are those of the 16-bit values.
 * normalizing_gain picks the smaller of two gains, factor turns that gain into a sample
 * multiplier, and the two line builders print every figure to one decimal through tenths.
 */
#include "src/export/loudness.hpp"

#include <ebur128.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "src/export/mp3.hpp"
#include "src/song/float_math.hpp"
#include "src/song/frames.hpp"
#include "src/text/result.hpp"

namespace melodrome::exporter {

namespace {

using text::fail;

// ebur128_destroy takes the address of the pointer, so the deleter passes the address of its own
// copy.
struct MeterClose {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using MeterHandle = std::unique_ptr<ebur128_state, MeterClose>;

ExportError meter_error() { return ExportError{Meter{}}; }

/// Frames converted to 16-bit at a time for an MP3's meter.
constexpr std::size_t kPcmFrames = 4096;

/// "-16.2", "-inf"; a value that rounds to zero prints as "0.0", not "-0.0".
std::string tenths(double value) {
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Rounding comes before formatting so the sign is decided on the rounded value: -0.04 becomes
  // -0.0, which compares equal to 0.0 and so prints as 0.0.
  const double rounded = std::round(value * 10.0) / 10.0;
  return fmt::format("{:.1f}", rounded == 0.0 ? 0.0 : rounded);
}

}  // namespace

struct LoudnessMeter::State {
  MeterHandle meter;
  Samples samples;
  // Scratch space for one chunk of 16-bit frames, reused by every add so that converting needs no
  // allocation per call.
  std::array<short, 2 * kPcmFrames> pcm{};
};

LoudnessMeter::LoudnessMeter(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;
LoudnessMeter::~LoudnessMeter() = default;

std::expected<LoudnessMeter, ExportError> LoudnessMeter::create(Samples samples) {
  std::unique_ptr<State> state;
  try {
    state = std::make_unique<State>();
  } catch (const std::bad_alloc&) {
    return fail(meter_error());
  }
  state->samples = samples;
  // Two channels, with integrated, range and true-peak modes; ebur128_init returns null when it
  // fails, and that becomes a Meter error.
  state->meter.reset(ebur128_init(2, song::kSampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));
  if (!state->meter) return fail(meter_error());
  return LoudnessMeter(std::move(state));
}

std::expected<void, ExportError> LoudnessMeter::add(std::span<const float> samples) {
  State& s = *state_;
  const std::size_t frames = samples.size() / 2;
  if (s.samples == Samples::Float) {
    if (ebur128_add_frames_float(s.meter.get(), samples.data(), frames) != EBUR128_SUCCESS) return fail(meter_error());
    return {};
  }
  // Converts in chunks of at most kPcmFrames: 10000 frames go in as 4096, 4096 and 1808.
  for (std::size_t at = 0; at < frames; at += kPcmFrames) {
    const std::size_t count = std::min(kPcmFrames, frames - at);
    for (std::size_t i = 0; i < 2 * count; ++i) s.pcm[i] = to_pcm16(samples[2 * at + i]);
    if (ebur128_add_frames_short(s.meter.get(), s.pcm.data(), count) != EBUR128_SUCCESS) return fail(meter_error());
  }
  return {};
}

std::expected<Loudness, ExportError> LoudnessMeter::loudness() const {
  ebur128_state* meter = state_->meter.get();
  Loudness figures;
  double peak = 0.0;
  // The reported true peak is the larger of the two channels' linear peaks; if both stay 0, log10
  // below gives -inf.
  for (unsigned channel = 0; channel < 2; ++channel) {
    double channel_peak = 0.0;
    if (ebur128_true_peak(meter, channel, &channel_peak) != EBUR128_SUCCESS) return fail(meter_error());
    peak = std::max(peak, channel_peak);
  }
  if (ebur128_loudness_global(meter, &figures.integrated_lufs) != EBUR128_SUCCESS ||
      ebur128_loudness_range(meter, &figures.range_lu) != EBUR128_SUCCESS) {
    return fail(meter_error());
  }
  figures.true_peak_dbtp = 20.0 * std::log10(peak);  // -inf for silence
  return figures;
}

float Normalization::factor() const {
  // The gain is a whole number of hundredths of a dB, and its factor is
  // computed with the signal path's correctly rounded pow, so a measurement
  // gives the same samples on every system.
  const auto hundredths = static_cast<float>(std::lround(gain_db * 100.0));
  // -3.456 dB becomes -346 hundredths, and 10^(-346/2000) = 10^-0.173, about 0.671.
  return song::math::pow(10.0f, hundredths / 2000.0f);
}

std::expected<Normalization, ExportError> normalizing_gain(const Loudness& measured, double target_lufs) {
  if (!std::isfinite(measured.integrated_lufs) || !std::isfinite(measured.true_peak_dbtp)) {
    return fail(ExportError{TooQuiet{}});
  }
  // Measured -20 LUFS with a -3 dBTP peak and a -14 LUFS target give 6 dB to the target but only 2
  // dB to the ceiling, so the gain is 2 dB and held_by_ceiling is true.
  const double to_target = target_lufs - measured.integrated_lufs;
  const double to_ceiling = kNormalizeCeilingDbtp - measured.true_peak_dbtp;
  // Rounded down to hundredths of a dB, so the ceiling is never passed.
  const double gain_db = std::floor(std::min(to_target, to_ceiling) * 100.0) / 100.0;
  return Normalization{gain_db, to_ceiling < to_target};
}

std::string loudness_line(std::string_view file, const Loudness& loudness) {
  return fmt::format("Loudness {}: {} LUFS, range {} LU, true peak {} dBTP", file, tenths(loudness.integrated_lufs),
                     tenths(loudness.range_lu), tenths(loudness.true_peak_dbtp));
}

std::string normalized_clause(const Normalization& normalization, const Loudness& reached) {
  const std::string gain = tenths(normalization.gain_db);
  const std::string held =
      normalization.held_by_ceiling ? fmt::format(" (true peak held at {:g} dBTP)", kNormalizeCeilingDbtp) : "";
  // A gain that is not negative gets a '+', so a zero gain prints as +0.0.
  return fmt::format(", gain {}{} dB to {} LUFS{}", gain.starts_with('-') ? "" : "+", gain,
                     tenths(reached.integrated_lufs), held);
}

}  // namespace melodrome::exporter
