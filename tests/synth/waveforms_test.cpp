/*
 * Tests standard_waveform by reading table values at known cycle fractions, by the bound on
 * soft_square, and by its answers for sizes 4 and 0 and for names it rejects. It also checks that
 * shared_standard_waveform hands back the same pointer for a name, holding the kTableSize table,
 * and that pulse_table is high for exactly the entries below its duty.
 */
#include "src/synth/waveforms.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace melodrome::synth {
namespace {

TEST(StandardWaveform, ValuesAtNamedPhases) {
  // Index i of a 256-entry table is the phase i * 2pi / 256: 0, 64, 128 and
  // 192 are the cycle fractions 0, 0.25, 0.5 and 0.75.
  const struct {
    const char* name;
    std::size_t index;
    float value;
  } cases[] = {
      {"sine", 0, 0.0f},         {"sine", 64, 1.0f},         {"saw", 0, -1.0f},
      {"saw", 128, 0.0f},        {"saw", 192, 0.5f},         {"triangle", 0, 0.0f},
      {"triangle", 64, 1.0f},    {"triangle", 128, 0.0f},    {"triangle", 192, -1.0f},
      {"triangle", 32, 0.5f},    {"triangle", 224, -0.5f},   {"hard_square", 0, 1.0f},
      {"hard_square", 127, 1.0f}, {"hard_square", 128, -1.0f}, {"hard_square", 255, -1.0f},
      {"soft_square", 0, 0.0f},  {"soft_square", 64, 0.5f},  {"hill", 0, -1.0f},
      {"hill", 128, 1.0f},
  };
  for (const auto& c : cases) {
    const auto table = standard_waveform(c.name, 256);
    ASSERT_TRUE(table) << c.name;
    ASSERT_EQ(table->size(), 256u);
    EXPECT_EQ((*table)[c.index], c.value) << c.name << " at " << c.index;
  }
}

TEST(StandardWaveform, SoftSquareStaysWithinHalf) {
  const auto table = standard_waveform("soft_square", 256);
  ASSERT_TRUE(table);
  for (float v : *table) EXPECT_LE(std::fabs(v), 0.5f);
  // Entry 192 is three quarters of the cycle, where soft_square reaches its lowest value.
  EXPECT_FLOAT_EQ((*table)[192], -0.5f);
}

TEST(StandardWaveform, SizeAndUnknownNames) {
  // A size of 4 samples the cycle at its quarters, giving the triangle's four corner values.
  EXPECT_EQ(standard_waveform("triangle", 4), (WaveTable{0.0f, 1.0f, 0.0f, -1.0f}));
  // A size of 0 gives an empty table rather than no table.
  EXPECT_EQ(standard_waveform("hard_square", 0), WaveTable{});
  // Names must match exactly, including case. An unknown name gives no table from
  // standard_waveform and a null pointer from the shared form.
  for (const char* name : {"square", "Sine", "tri", "", "noise"}) {
    EXPECT_FALSE(standard_waveform(name, 256)) << name;
    EXPECT_EQ(shared_standard_waveform(name), nullptr) << name;
  }
}

TEST(StandardWaveform, SharedTablesAreBuiltOnce) {
  const SharedTable first = shared_standard_waveform("hill");
  ASSERT_NE(first, nullptr);
  // A second request for the same name returns the very same pointer.
  EXPECT_EQ(first, shared_standard_waveform("hill"));
  EXPECT_EQ(*first, *standard_waveform("hill", kTableSize));
  EXPECT_EQ(*shared_standard_waveform("saw"), *standard_waveform("saw", kTableSize));
}

TEST(PulseTable, HighWhileBelowTheDuty) {
  const struct {
    float duty;
    std::size_t high;  // entries at +1, all at the start
  } cases[] = {{0.5f, 128}, {1.0f, 256}, {0.00390625f, 1}, {0.004f, 2}, {0.0f, 0}, {0.25f, 64}};
  for (const auto& c : cases) {
    const WaveTable table = pulse_table(c.duty);
    ASSERT_EQ(table.size(), 256u);
    for (std::size_t k = 0; k < table.size(); ++k) {
      // Entry k is high while k / 256 is below the duty. For duty 0.004, entry 1 (0.0039) is high
      // and entry 2 (0.0078) is not, giving two entries; for exactly 1/256, only entry 0 is high.
      EXPECT_EQ(table[k], k < c.high ? 1.0f : -1.0f) << "duty " << c.duty << " entry " << k;
    }
  }
}

}  // namespace
}  // namespace melodrome::synth
