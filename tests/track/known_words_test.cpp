/// The words the checker offers as "did you mean" are words the loader reads.

#include <gtest/gtest.h>

#include <string>

#include "src/text/parse_error.hpp"
#include "src/track/known_words.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::track {
namespace {

/// The loader's text for `document`, or nothing when it loads.
std::string failure(const std::string& document) {
  const auto parsed = TrackDocument::parse_with(document, false);
  return parsed ? std::string() : text::message(parsed.error());
}

TEST(KnownWords, EveryWordListedIsOneTheLoaderKnows) {
  // Each word, with whatever follows it wrong: the loader may fail, but not for the word itself.
  const auto known = [](const std::string& document, std::string_view unknown, std::string_view word) {
    const std::string said = failure(document);
    EXPECT_EQ(said.find(unknown), std::string::npos) << word << ": " << said;
  };
  for (const std::string_view word : kSongDirectives) {
    known("# Songs\n## s\n@" + std::string(word) + " x\n", "unknown global directive", word);
  }
  for (const std::string_view word : kLayerDirectives) {
    known("# Layers\n## l\n@" + std::string(word) + " x\n", "unknown layer directive", word);
  }
  for (const std::string_view word : kSoundDirectives) {
    known("# Sounds\n## s\n@" + std::string(word) + " x\n", "unknown sound directive", word);
  }
  for (const std::string_view word : kEffects) {
    known("# Layers\n## l\n@effect " + std::string(word) + " x\n", "unknown effect", word);
  }
  for (const std::string_view word : kComparisons) {
    EXPECT_EQ(failure("# Songs\n## s\n@jump s if plays " + std::string(word) + " 2\n"), "") << word;
  }
  EXPECT_NE(failure("# Sounds\n## s\n@atack 0.1 linear\n").find("unknown sound directive 'atack'"), std::string::npos);
}

}  // namespace
}  // namespace melodrome::track
