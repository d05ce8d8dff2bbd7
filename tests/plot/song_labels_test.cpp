/*
 * Label tests: each layer is parsed from written text, while each song is built by hand field by
 * field, and the expected strings pin down wording, order and spacing.
 */
#include "src/plot/song_labels.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/song/song.hpp"
#include "src/track/entries/layer.hpp"

// What a song picture says about what a game changes or plays: a layer's
// volume binding and parameter filters, the song's parameters, its tempo and
// volume bindings and its stingers, read from written layers and songs.

namespace melodrome::plot {
namespace {

// Splits on newlines without copying, so the views point into `text` and stay valid only while it
// does; a trailing newline adds no empty last line, since `rest` is then empty and the loop stops.
track::Layer layer_of(const std::string& text) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  auto layer = track::Layer::parse(lines);
  // A failed parse fails the test but still returns an empty layer, so the label checks after it
  // run too.
  EXPECT_TRUE(layer);
  return layer ? std::move(*layer) : track::Layer{};
}

TEST(SongLabels, ALaneNamesItsBindingsAndParameterFilters) {
  const struct {
    std::string layer, mix, filters;
  } cases[] = {
      {"@volume 0.8 @pan -0.3\nsine 0 0 1", "vol 0.8  pan -0.3", ""},
      {"@volume param danger\nsine 0 0 1", "vol ← danger  pan 0", ""},
      {"@volume param danger 0.5\n@effect lowpass param calm 8000 400\n@effect highpass param danger 2000 20\n"
       "@effect echo 0.25 0.5 0.3\nsine 0 0 1",
       "vol ← danger ×0.5  pan 0", "lowpass ← calm, highpass ← danger"},
  };
  for (const auto& c : cases) {
    const track::Layer layer = layer_of(c.layer);
    EXPECT_EQ(mix_label(layer), c.mix) << c.layer;
    EXPECT_EQ(parameter_filters_label(layer), c.filters) << c.layer;
  }
}

TEST(SongLabels, ATitleNamesTheSongsParametersAndTempoBinding) {
  song::Song song;
  EXPECT_EQ(song_parameters_label(song), "");
  song.params = {{"danger", 0.0f}, {"pace", 120.0f}};
  // The tempo binding's factor of 1 is not shown; the volume's ×0.5 below is.
  song.tempo_binding = song::TempoBinding{"pace", 1.0f};
  EXPECT_EQ(song_parameters_label(song), "parameters danger 0, pace 120   tempo ← pace");
  song.volume_binding = song::VolumeBinding{"music", 0.5f};
  EXPECT_EQ(song_parameters_label(song), "parameters danger 0, pace 120   tempo ← pace   volume ← music ×0.5");
}

TEST(SongLabels, ATitleListsTheStingersTheSongDeclares) {
  song::Song song;
  EXPECT_EQ(song_stingers_label(song), "");
  song.stingers = {{"arp", "pluck"}, {"hit", "drum"}};
  EXPECT_EQ(song_stingers_label(song), "stingers arp on pluck, hit on drum");
}

}  // namespace
}  // namespace melodrome::plot
