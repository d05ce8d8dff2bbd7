/*
 * Checks the text that message gives for RenderError alternatives, one case each: named errors
 * quote the name, and errors that carry a cause put it after a colon.
 */
#include "src/render/render_error.hpp"

#include <gtest/gtest.h>

namespace melodrome::render {
namespace {

TEST(RenderError, EveryVariantPrintsItsText) {
  // Each pair is an error built from one alternative, which converts implicitly to RenderError,
  // and the exact text expected for it.
  const std::pair<RenderError, std::string_view> cases[] = {
      {UnknownSound{"lead"}, "unknown sound 'lead'"},
      {UnknownSong{"intro"}, "unknown song 'intro'"},
      {UnknownLayer{"bass"}, "unknown layer 'bass'"},
      {UnknownMotif{"riff"}, "unknown motif 'riff'"},
      {CyclicSubtrack{"a"}, "cyclic subtrack 'a'"},
      {UnknownReverb{"hall"}, "unknown reverb 'hall'"},
      {UnknownWave{"glass"}, "unknown wave 'glass'"},
      {VoiceSoundUnsupported{"choir"}, "sound 'choir' is a voice sound; enable the 'speech' feature"},
      {OpenAudio{"kick.wav", "No such file or directory"},
       "could not open audio file 'kick.wav': No such file or directory"},
      {DecodeAudio{"kick.wav", "bad header"}, "could not decode audio file 'kick.wav': bad header"},
      {TooLong{"far"}, "layer 'far' is longer than 536870903 frames, the most a WAV file can hold"},
      {OutOfMemory{"pad"}, "not enough memory to render layer 'pad'"},
      {MixOutOfMemory{}, "not enough memory to mix the song"},
      {SongOutOfMemory{}, "not enough memory to render the song"},
      {LayerFailed{"pad", "vector::_M_default_append"}, "could not render layer 'pad': vector::_M_default_append"},
  };
  // The comparison is exact, so any change in wording or quoting fails here and in the layer and
  // sample tests that match the same strings.
  for (const auto& [error, text] : cases) EXPECT_EQ(message(error), text);
}

}  // namespace
}  // namespace melodrome::render
