/*
 * Checks find_ignored_text, which scans a track document's text for lines, or trailing words, that
 * nothing reads and returns one IgnoredText per finding; message turns each finding into a
 * printable line. The first test builds one document holding every kind of finding and compares
 * the complete list, in order. The second checks that a document stating each thing once yields no
 * findings at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/writer/ignored_text.hpp"

namespace melodrome::writer {
namespace {

// Turns every finding into its message, keeping the order find_ignored_text returns, so a whole
// list can be compared in one EXPECT_EQ.
std::vector<std::string> messages(std::string_view text) {
  std::vector<std::string> printed;
  for (const IgnoredText& ignored : find_ignored_text(text)) printed.push_back(message(ignored));
  return printed;
}

// Lines that must not be listed sit among the listed ones: '@layer two words', whose extra words
// are the name, the '@voice' line, whose options are all read, the whole '# Other' section, and
// the last '@title' and last '## Tags' block of the final '# Meta'.
TEST(IgnoredText, ListsEveryLineWhoseWordsNothingReads) {
  const std::string text =
      "# Songs\n## main\n"
      "@tempo 120 130 fast\n"          // 3
      "@tempo 0 100\n"                 // 4: no end tempo without a bpm above 0
      "@tempo param energy 2 extra\n"  // 5
      "@marker 4 chorus here\n"        // 6
      "@layer two words\n"             // 7: the whole rest is the name
      "# Layers\n## lead\n"
      "@\n"                            // 10
      "@@volume 0.5\n"                 // 11
      "@volume param p 1 x @effect echo 0.1 0.2 0.3 0.4\n"  // 12: the first one is listed
      "@effect reverb hall big\n"      // 13
      "@effect compressor 0.5 2 0.01 0.1 9\n"  // 14
      "lead 0 0 1\n"
      "### nested\n"                   // 16
      "text below it\n"                // 17
      "# Sounds\n## s\n"
      "sine 1 duty 0.5 bright\n"       // 20
      "wave w 1 loud\n"                // 21
      "@volume 0.5 0.6\n"              // 22
      "@attack 0.1 linear slowly\n"    // 23
      "@sample \"a b.wav\" @ 0..12 x\n"  // 24
      "@arpeggio 0 7 rate 8 9\n"       // 25
      "@voice alto tilt 1 ensemble 3\n"
      "# Tunings\n## t\nequal 12 tones\nperiod 2 octave\n1 3/2\n"  // 29, 30
      "# Meta\n@title Old\n"           // 32, 33
      "# Other\nequal 12 tones\n## b\n### c\n"
      "# Meta\n@title First\n@title Second\n## Tags\na\n## Tags\nb\n";  // 38..44
  // The expected list follows document order. Only the first unread word of a line is named.
  // Within the last '# Meta' section, the earlier of two repeated lines or blocks is listed and
  // the later one is kept. An unknown section such as '# Other' yields nothing, even though it
  // holds 'equal 12 tones', which is reported inside '# Tunings'.
  EXPECT_EQ(messages(text),
            (std::vector<std::string>{
                "line 3: nothing reads 'fast' at the end of '@tempo 120 130 fast'",
                "line 4: nothing reads '100' at the end of '@tempo 0 100'",
                "line 5: nothing reads 'extra' at the end of '@tempo param energy 2 extra'",
                "line 6: nothing reads 'here' at the end of '@marker 4 chorus here'",
                "line 10: an '@' without a directive word does nothing: '@'",
                "line 11: an '@' without a directive word does nothing: '@@volume 0.5'",
                "line 12: nothing reads 'x' at the end of '@volume param p 1 x @effect echo 0.1 0.2 0.3 0.4'",
                "line 13: nothing reads 'big' at the end of '@effect reverb hall big'",
                "line 14: nothing reads '9' at the end of '@effect compressor 0.5 2 0.01 0.1 9'",
                "line 16: nothing reads blocks nested in a block: '### nested'",
                "line 17: nothing reads blocks nested in a block: 'text below it'",
                "line 20: nothing reads 'bright' at the end of 'sine 1 duty 0.5 bright'",
                "line 21: nothing reads 'loud' at the end of 'wave w 1 loud'",
                "line 22: nothing reads '0.6' at the end of '@volume 0.5 0.6'",
                "line 23: nothing reads 'slowly' at the end of '@attack 0.1 linear slowly'",
                "line 24: nothing reads 'x' at the end of '@sample \"a b.wav\" @ 0..12 x'",
                "line 25: nothing reads '9' at the end of '@arpeggio 0 7 rate 8 9'",
                "line 29: nothing reads 'tones' at the end of 'equal 12 tones'",
                "line 30: nothing reads 'octave' at the end of 'period 2 octave'",
                "line 32: only the last '# Meta' section is read: '# Meta'",
                "line 33: only the last '# Meta' section is read: '@title Old'",
                "line 39: a later line of the '# Meta' section replaces this one: '@title First'",
                "line 41: a later line of the '# Meta' section replaces this one: '## Tags'",
                "line 42: a later line of the '# Meta' section replaces this one: 'a'",
            }));
}

// Each form here counts as read: a stray line before the first section, two directives on one
// line, '@0..12' written without a space, and a 'name: value' line inside '# Sounds'.
TEST(IgnoredText, FindsNothingInADocumentThatSaysEverythingOnce) {
  EXPECT_TRUE(messages("@import a.track\nwords\n# Songs\n## main\n@tempo 120 130\n@layer lead\n"
                       "# Layers\n## lead\n@volume 0.5 @pan 0.2\n@effect reverb 0.5 0.5 0.5 0.01\nlead 0 0 1\n"
                       "# Sounds\n## lead\nsine 1 duty 0.5\n@sample \"a.wav\" @0..12\n"
                       "stray: section line\n# Meta\n@title T\n## Tags\na\n")
                  .empty());
}

}  // namespace
}  // namespace melodrome::writer
