#include "synth/frame_controls.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace melodrome::synth {
namespace {

TEST(LesserLevel, GivesWhatTheLibraryMinimumGivesForEnvelopeLevels) {
  // Levels of the envelope's stages and their products: 0 to 1 (a shaped
  // fraction may round a hair above 1), tiny ones included.
  const std::vector<float> levels = {0.0f, 1e-45f, 1e-38f, 0.25f, 0.5f, std::nextafter(1.0f, 0.0f),
                                     1.0f, std::nextafter(1.0f, 2.0f)};
  for (float a : levels) {
    for (float b : levels) {
      volatile float va = a;  // read at run time, so that the library is asked
      volatile float vb = b;
      const float expected = std::fmin(va, vb);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(lesser_level(a, b)), std::bit_cast<std::uint32_t>(expected))
          << a << ", " << b;
    }
  }
}

}  // namespace
}  // namespace melodrome::synth
