#include "src/track/effect_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "track/parse_results.hpp"

namespace melodrome::track {
namespace {

using song::Effect;

song::Effect parsed(std::string_view text) { return value_of(parse_effect(text, 1)); }

TEST(EffectClause, EveryKindWithItsArgumentsDefaultsAndClamps) {
  const std::pair<std::string_view, Effect> cases[] = {
      {"lowpass 800", song::Lowpass{800}},
      {"highpass 120 ignored tokens", song::Highpass{120}},
      {"lowpass param intensity 8000 400", song::LowpassParam{8000, 400, "intensity"}},
      {"highpass param dark 2000 20", song::HighpassParam{2000, 20, "dark"}},
      {"echo 0.25 0.4 0.3", song::Echo{0.25f, 0.4f, 0.3f}},
      {"delay_sync 0.5 0.3 0.2", song::DelaySync{0.5f, 0.3f, 0.2f}},
      {"delay_sync -1 0.3 0.2", song::DelaySync{0, 0.3f, 0.2f}},
      {"tremolo 5 0.5", song::Tremolo{5, 0.5f}},
      {"bitcrusher 0.5", song::Bitcrusher{1}},
      {"bitcrusher 40", song::Bitcrusher{16}},
      {"bitcrusher 8.9", song::Bitcrusher{8}},
      {"bitcrusher -inf", song::Bitcrusher{1}},
      {"compressor 0.5 4", song::Compressor{0.5f, 4, 0.005f, 0.1f}},
      {"compressor 2 0.5 -1 -1", song::Compressor{1, 1, 0, 0}},
      {"compressor -1 8 0.01 0.2", song::Compressor{0, 8, 0.01f, 0.2f}},
      {"eq 3 -2", song::Eq{3, -2, 300, 3000}},
      {"eq 3 -2 0 5000", song::Eq{3, -2, 1, 5000}},
      {"reverb 0.5 0.6 0.3", song::Reverb{0.5f, 0.6f, 0.3f, 0.01f}},
      {"reverb 1.5 2 -1", song::Reverb{1, 1, 0, 0.01f}},
      {"reverb 0.5 0.6 0.3 -2", song::Reverb{0.5f, 0.6f, 0.3f, 0}},
      {"reverb hall 0.5", song::NamedReverb{"hall"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parsed(text), expected) << text;
}

TEST(EffectClause, NotANumberNeverBreaksTheClamps) {
  // "At least" bounds take a NaN to the bound; a range keeps it (the processor
  // handles a NaN room size); a NaN bit count is stored as 0, read as 1 later.
  const auto compressor = std::get<song::Compressor>(parsed("compressor nan nan nan nan"));
  EXPECT_TRUE(std::isnan(compressor.threshold));
  EXPECT_EQ(compressor.ratio, 1.0f);
  EXPECT_EQ(compressor.attack_seconds, 0.0f);
  EXPECT_EQ(compressor.release_seconds, 0.0f);
  EXPECT_EQ(parsed("eq 0 0 nan nan"), (Effect{song::Eq{0, 0, 1, 1}}));
  EXPECT_EQ(parsed("bitcrusher nan"), (Effect{song::Bitcrusher{0}}));
  EXPECT_TRUE(std::isnan(std::get<song::Reverb>(parsed("reverb nan 0 0")).room_size));
  EXPECT_EQ(parsed("delay_sync nan 0 0"), (Effect{song::DelaySync{0, 0, 0}}));
}

TEST(EffectClause, Messages) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "line 7: effect needs a type"},
      {"   ", "line 7: effect needs a type"},
      {"chorus 1", "line 7: unknown effect 'chorus'"},
      {"Lowpass 1", "line 7: unknown effect 'Lowpass'"},
      {"lowpass", "line 7: effect 'lowpass' missing cutoff"},
      {"highpass", "line 7: effect 'highpass' missing cutoff"},
      {"reverb", "line 7: effect 'reverb' missing room_size"},
      {"lowpass x", "line 7: invalid number for cutoff: 'x'"},
      {"lowpass param", "line 7: effect 'lowpass param' needs a parameter name"},
      {"highpass param", "line 7: effect 'highpass param' needs a parameter name"},
      {"lowpass param p", "line 7: effect 'lowpass param' missing max cutoff"},
      {"lowpass param p 800", "line 7: effect 'lowpass param' missing min cutoff"},
      {"highpass param p 800", "line 7: effect 'highpass param' missing min cutoff"},
      {"highpass param p x 1", "line 7: invalid number for max cutoff: 'x'"},
      {"highpass param p 1 x", "line 7: invalid number for min cutoff: 'x'"},
      {"echo", "line 7: effect 'echo' missing delay"},
      {"echo 0.1", "line 7: effect 'echo' missing feedback"},
      {"echo 0.1 0.2", "line 7: effect 'echo' missing mix"},
      {"echo 0.1 0.2 1,5", "line 7: invalid number for mix: '1,5'"},
      {"delay_sync", "line 7: effect 'delay_sync' missing beats"},
      {"delay_sync q", "line 7: invalid number for beats: 'q'"},
      {"tremolo", "line 7: effect 'tremolo' missing rate"},
      {"tremolo 4", "line 7: effect 'tremolo' missing depth"},
      {"bitcrusher", "line 7: effect 'bitcrusher' missing bits"},
      {"bitcrusher eight", "line 7: invalid number for bits: 'eight'"},
      {"compressor", "line 7: effect 'compressor' missing threshold"},
      {"compressor 0.5", "line 7: effect 'compressor' missing ratio"},
      {"compressor 0.5 4 fast", "line 7: invalid number for compressor attack: 'fast'"},
      {"compressor 0.5 4 0 slow", "line 7: invalid number for compressor release: 'slow'"},
      {"eq", "line 7: effect 'eq' missing low_db"},
      {"eq 1", "line 7: effect 'eq' missing high_db"},
      {"eq 1 2 low", "line 7: invalid number for eq low_freq: 'low'"},
      {"eq 1 2 3 high", "line 7: invalid number for eq high_freq: 'high'"},
      {"reverb 0.5", "line 7: effect 'reverb' missing decay"},
      {"reverb 0.5 0.5", "line 7: effect 'reverb' missing mix"},
      {"reverb 0.5 x", "line 7: invalid number for decay: 'x'"},
      {"reverb 0.5 0.5 0.5 soon", "line 7: invalid number for reverb predelay: 'soon'"},
  };
  for (const auto& [text, expected] : cases) {
    const auto result = parse_effect(text, 7);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(message(result.error()), expected) << text;
  }
}

}  // namespace
}  // namespace melodrome::track
