/*
 * Checks that rewrite_one_line_sounds turns each "name: body" line under # Sounds into a "## name"
 * block, leaving the lines it cannot turn in place and listing them. A rewritten block takes a
 * blank line after it. A sample body gains a leading @. Blocks already present and lines in other
 * sections come out unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/writer/sound_upgrade.hpp"

namespace melodrome::writer {
namespace {

TEST(SoundUpgrade, TurnsOneLineSoundsIntoBlocksWhereTheyStood) {
  // The "# Layers" line has the same form as the lead line, yet it is left alone because it is
  // outside # Sounds; "## bass" is already a block.
  const SoundUpgrade upgrade = rewrite_one_line_sounds(
      "# Sounds\n"
      "lead: sine 1.0\n"
      "kick: sample \"kick.wav\" @0..12\n"
      "pad: saw@2 0.5 duty 0.3\n"
      "## bass\ntriangle 1\n"
      "# Layers\nlead: sine 1.0\n");
  EXPECT_EQ(upgrade.text,
            "# Sounds\n"
            "## lead\nsine 1.0\n\n"
            "## kick\n@sample \"kick.wav\" @0..12\n\n"
            "## pad\nsaw@2 0.5 duty 0.3\n\n"
            "## bass\ntriangle 1\n"
            "# Layers\nlead: sine 1.0\n");
  EXPECT_TRUE(upgrade.kept.empty());
}

// Five lines are listed, while "no colon here" is kept in the text but not listed. "drone" is the
// only line rewritten, so its block moves past all the kept lines.
TEST(SoundUpgrade, KeepsAndListsWhatIsNotExactlyOneHarmonicOrSample) {
  const SoundUpgrade upgrade = rewrite_one_line_sounds(
      "# Sounds\n"
      "lead: sine 1.0, saw 0.5\n"     // two harmonics
      "pad: sine 1 @attack 0.1\n"     // a directive in it
      "hat: sample \"h.wav\" loud\n"  // a word after the sample
      "bell: sine 1 duty 0.5 soft\n"  // a word nothing reads
      "vol: @volume 0.5\n"
      "drone: triangle 1\n"
      "no colon here\n"
      "## other\nsine 1");
  std::vector<std::string> printed;
  for (const NotRewritten& line : upgrade.kept) printed.push_back(message(line));
  // Each message ends with this suffix after quoting the body it rejected.
  const std::string tail = "' is neither one harmonic line nor 'sample \"<file>\"' with an optional pitch range";
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "line 2: cannot rewrite 'lead: sine 1.0, saw 0.5': 'sine 1.0, saw 0.5" + tail,
                         "line 3: cannot rewrite 'pad: sine 1 @attack 0.1': 'sine 1 @attack 0.1" + tail,
                         "line 4: cannot rewrite 'hat: sample \"h.wav\" loud': 'sample \"h.wav\" loud" + tail,
                         "line 5: cannot rewrite 'bell: sine 1 duty 0.5 soft': 'sine 1 duty 0.5 soft" + tail,
                         "line 6: cannot rewrite 'vol: @volume 0.5': '@volume 0.5" + tail,
                     }));
  // The kept lines stay before the first block; the rewritten one joins the blocks.
  EXPECT_EQ(upgrade.text,
            "# Sounds\nlead: sine 1.0, saw 0.5\npad: sine 1 @attack 0.1\nhat: sample \"h.wav\" loud\n"
            "bell: sine 1 duty 0.5 soft\nvol: @volume 0.5\nno colon here\n"
            "## drone\ntriangle 1\n\n## other\nsine 1");
}

}  // namespace
}  // namespace melodrome::writer
