// The studio profile's oscillators: how much of a wave's energy below 5 kHz
// lies away from its harmonics (folded-back partials), measured on the
// played signal with a windowed transform.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "sfx/measure.hpp"
#include "src/synth/band_limited.hpp"
#include "src/synth/wave_table.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::synth {
namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kLength = 16384;

/// Frames of a wave played at `hz` from the band its pitch picks.
std::vector<float> play(const BandLimitedWave& wave, double hz) {
  const float increment = static_cast<float>(hz) * kTwoPi / static_cast<float>(kRate);
  const std::size_t band = wave.band_for(increment / kTwoPi);
  std::vector<float> out(kLength);
  double phase = 0.0;
  for (float& value : out) {
    value = wave.read(band, phase);
    phase += static_cast<double>(increment);
  }
  return out;
}

/// Energy below 5 kHz more than six bins away from every multiple of `hz`
/// (DC included), relative to the energy around `hz`, in dB. A 4-term
/// Blackman-Harris window keeps the leakage of the harmonics near -92 dB.
double alias_db(const std::vector<float>& signal, double hz) {
  std::vector<std::complex<double>> bins(signal.size());
  const double n = static_cast<double>(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
    const double window = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    bins[i] = static_cast<double>(signal[i]) * window;
  }
  sfx::measure::fft(bins);
  const double width = kRate / n;
  double fundamental = 0.0, alias = 0.0;
  for (std::size_t b = 0; b * width < 5000.0; ++b) {
    const double f = static_cast<double>(b) * width;
    const double power = std::norm(bins[b]);
    const double nearest = std::round(f / hz) * hz;
    if (std::fabs(f - hz) <= 6 * width) fundamental += power;
    if (std::fabs(f - nearest) > 6 * width) alias += power;
  }
  return 10.0 * std::log10(alias / fundamental);
}

TEST(BandLimitedWave, KeepsFoldedPartialsBelowMinus75DecibelsUpTo5Kilohertz) {
  constexpr std::uint32_t kSize = BandLimitedWave::kSize;
  const struct {
    std::string name;
    std::vector<float> cycle;
  } waves[] = {
      {"saw", *standard_waveform("saw", kSize)},
      {"hard_square", *standard_waveform("hard_square", kSize)},
      {"pulse 12.5%", pulse_table(0.125f, kSize)},
      {"pulse 25%", pulse_table(0.25f, kSize)},
      {"saw in 6 steps", stepped(*standard_waveform("saw", kSize), 6)},
      {"triangle in 4 steps", stepped(*standard_waveform("triangle", kSize), 4)},
  };
  for (const auto& wave : waves) {
    const BandLimitedWave band_limited(wave.cycle);
    for (const double hz : {55.0, 110.0, 220.0, 440.0, 880.0, 1760.0, 3500.0}) {
      const double db = alias_db(play(band_limited, hz), hz);
      EXPECT_LE(db, -75.0) << wave.name << " at " << hz << " Hz";
      std::printf("%-20s %6.0f Hz  %7.1f dB\n", wave.name.c_str(), hz, db);
    }
  }
}

TEST(BandLimitedWave, LeavesSmoothWavesAsTheyWere) {
  // A sine, a triangle, a hill and a soft square have next to nothing high
  // up: played band-limited they differ from the exact renderer's read of
  // the same wave by less than -40 dB of their energy.
  for (const std::string name : {"sine", "triangle", "hill", "soft_square"}) {
    const BandLimitedWave wave(*standard_waveform(name, BandLimitedWave::kSize));
    const SharedTable exact = shared_standard_waveform(name);
    for (const double hz : {55.0, 440.0, 1760.0}) {
      const std::vector<float> played = play(wave, hz);
      const float increment = static_cast<float>(hz) * kTwoPi / static_cast<float>(kRate);
      double difference = 0.0, energy = 0.0, phase = 0.0;
      for (const float value : played) {
        const double reference = table_sample(*exact, phase);
        difference += (static_cast<double>(value) - reference) * (static_cast<double>(value) - reference);
        energy += reference * reference;
        phase += static_cast<double>(increment);
      }
      const double db = 10.0 * std::log10(difference / energy);
      EXPECT_LE(db, -40.0) << name << " at " << hz << " Hz";
      std::printf("%-20s %6.0f Hz  %7.1f dB from exact\n", name.c_str(), hz, db);
    }
  }
}

}  // namespace
}  // namespace melodrome::synth
