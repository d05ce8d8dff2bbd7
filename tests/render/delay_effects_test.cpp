#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "effects_fixture.hpp"
#include "src/render/effects/effect_support.hpp"
#include "src/render/effects/reverb.hpp"

namespace melodrome::render {
namespace {

using testing::channel;
using testing::impulse;
using testing::processed;
using testing::stereo;

// Echo

TEST(Echo, RepeatsEachChannelAfterTheDelayWithFeedback) {
  // At 10 frames a second, 0.2 s is two frames; each repeat is half the one before.
  const auto out = processed(stereo({1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0}), {song::Echo{0.2f, 0.5f, 0.5f}}, 10);
  EXPECT_EQ(channel(out, 0), (std::vector<float>{0.5f, 0, 0.5f, 0, 0.25f, 0, 0.125f}));
  EXPECT_EQ(channel(out, 1), (std::vector<float>{0, 0, 0.5f, 0, 0.5f, 0, 0.25f}));
}

TEST(Echo, DelayZeroRepeatsOneFrameLaterAndFeedbackStopsAt095) {
  const auto out = channel(processed(impulse(4, 0), {song::Echo{0.0f, 2.0f, 1.0f}}), 0);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.0f, 0.95f, 0.95f * 0.95f}));
  // A delay that is not a number, or below 0, is a delay of 0.
  EXPECT_EQ(channel(processed(impulse(4, 0), {song::Echo{std::nanf(""), 2.0f, 1.0f}}), 0), out);
  EXPECT_EQ(channel(processed(impulse(4, 0), {song::Echo{-3.0f, 2.0f, 1.0f}}), 0), out);
}

TEST(Echo, MixIsClampedAndWeighsDryAgainstDelayed) {
  EXPECT_EQ(channel(processed(impulse(3, 1), {song::Echo{0.0f, 0.0f, 0.25f}}), 1),
            (std::vector<float>{0.75f, 0.25f, 0.0f}));
  EXPECT_EQ(channel(processed(impulse(3, 1), {song::Echo{0.0f, -1.0f, 7.0f}}), 1),
            (std::vector<float>{0.0f, 1.0f, 0.0f}));
}

TEST(Echo, DelayLongerThanTheBufferLeavesOnlyTheDrySignal) {
  // An hour of delay, or a delay past any line a machine could hold, on three frames.
  for (const float delay : {3600.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
    const auto out = processed(stereo({1.0f, 0.5f, 0.25f}, {-1.0f, 0.0f, 1.0f}), {song::Echo{delay, 0.9f, 0.5f}});
    EXPECT_EQ(out, stereo({0.5f, 0.25f, 0.125f}, {-0.5f, 0.0f, 0.5f})) << delay;
  }
}

TEST(Echo, MixesDryAndDelayedInOneRoundingStep) {
  // Settings and inputs that are not sums of a few powers of two, so that a
  // product rounded before the sum gives other bits.
  const float feedback = 0.37f;
  const float mix = 0.3f;
  const std::vector<float> input = {0.7f, -0.123f, 0.31f, 0.9f, -0.55f, 0.0f, 0.2f, 0.61f};
  const auto out = channel(processed(stereo(input, input), {song::Echo{0.0f, feedback, mix}}), 0);
  // A delay of 0 repeats one frame later.
  float line = 0.0f;
  bool fused_matters = false;
  for (std::size_t f = 0; f < input.size(); ++f) {
    const float d = line;
    line = feedback * d + input[f];
    const float expected = std::fma(input[f], 1.0f - mix, d * mix);
    fused_matters = fused_matters || expected != input[f] * (1.0f - mix) + d * mix;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[f]), std::bit_cast<std::uint32_t>(expected)) << f;
  }
  EXPECT_TRUE(fused_matters);
}

// Reverb

TEST(Reverb, LineLengthsGrowWithTheRoom) {
  using Lengths = std::array<std::uint64_t, 4>;
  EXPECT_EQ(reverb_line_lengths(1.0f), (Lengths{1553, 1579, 1597, 1613}));
  EXPECT_EQ(reverb_line_lengths(0.0f), (Lengths{155, 157, 159, 161}));
  EXPECT_EQ(reverb_line_lengths(std::nanf("")), (Lengths{1, 1, 1, 1}));
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(reverb_line_lengths(1e30f), (Lengths{kMax, kMax, kMax, kMax}));
}

TEST(Reverb, PredelayIsAnEvenCountOfValues) {
  EXPECT_EQ(reverb_predelay_values(0.01f, 44100.0f), 440u);  // 441 values rounded down: 220 frames
  EXPECT_EQ(reverb_predelay_values(0.0f, 44100.0f), 0u);
  EXPECT_EQ(reverb_predelay_values(-1.0f, 44100.0f), 0u);
  EXPECT_EQ(reverb_predelay_values(std::nanf(""), 44100.0f), 0u);
}

TEST(Reverb, OneFrameLinesFeedBackThroughTheMatrix) {
  // A room size that is not a number gives one-frame lines; no pre-delay, so the
  // impulse enters at once. Decay 0.5 gives feedback 0.25.
  const auto out = processed(impulse(5, 0), {song::Reverb{std::nanf(""), 0.5f, 0.5f, 0.0f}});
  // frame 0: the dry half, 0.5; the lines become (1, 1, 1, 1).
  // frame 1: sum 4, wet 0.25 · 4 · 0.5 = 0.5; lines (0.25 · 4, 0, 0, 0) = (1, 0, 0, 0).
  // frame 2: sum 1 → 0.125; lines (0.25, 0.25, 0.25, 0.25). frame 3: sum 1 → 0.125;
  // lines (0.25, 0, 0, 0). frame 4: sum 0.25 → 0.03125.
  EXPECT_EQ(channel(out, 0), (std::vector<float>{0.5f, 0.5f, 0.125f, 0.125f, 0.03125f}));
  EXPECT_EQ(channel(out, 1), (std::vector<float>(5, 0.0f)));
}

TEST(Reverb, MixesDryAndWetInOneRoundingStep) {
  // One-frame lines (a room size that is not a number), no pre-delay, and
  // settings that are not sums of a few powers of two.
  const float mix = 0.3f;
  const float feedback = 0.7f * 0.5f;
  const std::vector<float> input = {0.7f, -0.123f, 0.31f, 0.9f, -0.55f, 0.0f, 0.2f, 0.61f};
  const auto out = channel(processed(stereo(input, input), {song::Reverb{std::nanf(""), 0.7f, mix, 0.0f}}), 1);
  std::array<float, 4> lines{};
  bool fused_matters = false;
  for (std::size_t f = 0; f < input.size(); ++f) {
    const auto [a1, a2, a3, a4] = lines;
    const float sum = a1 + a2 + a3 + a4;
    lines = {feedback * sum + input[f], feedback * (a1 - a2 + a3 - a4) + input[f],
             feedback * (a1 + a2 - a3 - a4) + input[f], feedback * (a1 - a2 - a3 + a4) + input[f]};
    const float expected = std::fma(input[f], 1.0f - mix, 0.25f * sum * mix);
    fused_matters = fused_matters || expected != input[f] * (1.0f - mix) + 0.25f * sum * mix;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[f]), std::bit_cast<std::uint32_t>(expected)) << f;
  }
  EXPECT_TRUE(fused_matters);
}

TEST(Reverb, PredelayOfTenMillisecondsHoldsTheInputFor220Frames) {
  const auto out = processed(impulse(225, 0), {song::Reverb{std::nanf(""), 0.5f, 1.0f, 0.01f}});
  const auto left = channel(out, 0);
  for (std::size_t f = 0; f <= 220; ++f) ASSERT_EQ(left[f], 0.0f) << f;
  // The impulse enters the network at frame 220 and is read back one frame later.
  EXPECT_EQ(std::vector<float>(left.begin() + 221, left.end()), (std::vector<float>{1.0f, 0.25f, 0.25f, 0.0625f}));
  EXPECT_EQ(channel(out, 1), (std::vector<float>(225, 0.0f)));
}

TEST(Reverb, ShortestLineOfTheSmallestRoomReturnsFirst) {
  const auto left = channel(processed(impulse(158, 0), {song::Reverb{0.0f, 0.5f, 1.0f, 0.0f}}), 0);
  for (std::size_t f = 0; f < 155; ++f) ASSERT_EQ(left[f], 0.0f) << f;
  EXPECT_EQ(left[155], 0.25f);  // one line of four comes back
  EXPECT_EQ(left[156], 0.0f);
  EXPECT_EQ(left[157], 0.25f);
}

TEST(Reverb, LinesAndPredelayLongerThanTheBufferLeaveOnlyTheDrySignal) {
  const auto out = processed(stereo({1.0f, 0.5f, 0.25f}, {-1.0f, 0.0f, 1.0f}),
                             {song::Reverb{1e30f, 1.0f, 0.5f, 1e30f}, song::Reverb{0.5f, 1.0f, 0.5f, 3600.0f}});
  EXPECT_EQ(out, stereo({0.25f, 0.125f, 0.0625f}, {-0.25f, 0.0f, 0.25f}));
}

TEST(DelayLines, ARequestNoMemoryCanHoldIsAnErrorNotACrash) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  EXPECT_FALSE(DelayLine::make(kMost, kMost).has_value());
  // Room for only what the layer needs: growing past it while rendering is
  // where memory runs out.
  auto line = DelayLine::make(kMost, 3);
  ASSERT_TRUE(line.has_value());
  const float* values = line->ready(3);
  EXPECT_EQ(std::vector<float>(values, values + 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_THROW(line->ready(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
}

TEST(DelayLines, ALayerStretchedAfterItsEffectsWereMadeHearsEveryDelayInFull) {
  // Effects made for a layer of 3 frames that then plays 2000, in blocks:
  // each delay comes back when and as it would had the layer been 2000
  // frames from the start.
  const std::vector<std::vector<song::Effect>> table = {
      {song::Echo{0.02f, 0.5f, 0.5f}},                  // 882 frames
      {song::Echo{0.0f, 0.9f, 0.7f}},                   // one frame
      {song::Reverb{0.5f, 0.8f, 0.6f, 0.01f}},          // pre-delay of 220 frames
      {song::Reverb{1.0f, 0.9f, 1.0f, 0.0f}},           // the longest lines
      {song::Echo{0.01f, 0.3f, 0.4f}, song::Reverb{0.2f, 0.5f, 0.5f, 0.005f}},
  };
  std::vector<float> input(2 * 2000);
  for (std::size_t v = 0; v < input.size(); ++v) input[v] = std::sin(0.01f * static_cast<float>(v)) * 0.5f;
  for (std::size_t row = 0; row < table.size(); ++row) {
    auto chain = EffectChain::make(table[row], 44100, {}, 3);
    ASSERT_TRUE(chain.has_value()) << row;
    std::vector<float> out = input;
    for (std::size_t from = 0; from < 2000; from += 300) {
      chain->process(std::span<float>(out).subspan(2 * from, 2 * std::min<std::size_t>(300, 2000 - from)));
    }
    EXPECT_TRUE(out == processed(input, table[row])) << row;
  }
}

}  // namespace
}  // namespace melodrome::render
