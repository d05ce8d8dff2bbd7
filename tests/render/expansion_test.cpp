// Layer expansion over small track documents, each parsed as a whole so that
// the fixtures read as a user would write them.
#include "src/render/expansion.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "src/text/result.hpp"
#include "src/render/document_bank.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::render {
namespace {

using text::fail;
using Lines = std::vector<std::string>;

// A parse error fails the current test and returns empty sections, so later lookups then report
// unknown layers.
track::TrackSections parsed(std::string_view text) {
  auto document = track::TrackDocument::parse_with(text, false);
  EXPECT_TRUE(document) << (document ? "" : text::message(document.error()));
  return document ? std::move(document->sections) : track::TrackSections{};
}

/// The expansion of layer `name` as a layer render starts it.
std::expected<FlatNotes, RenderError> expand(const track::TrackSections& sections, std::string_view name) {
  // The bank hands out pointers into sections, which must outlive it.
  const DocumentBank bank(sections);
  const track::Layer* layer = bank.layer(name);
  if (!layer) return fail(RenderError{UnknownLayer{std::string(name)}});
  FlatNotes notes;
  NameStack names;
  // Starts at offset 0 and transpose 0, with no sound override, no placement and the layer's own
  // voicing, as a top-level layer render does.
  auto done = flatten_into(*layer, 0.0f, 0.0f, std::nullopt, layer_voicing(*layer, bank), std::nullopt, bank,
                           names, notes);
  // The name stack of layers being placed must be empty again whether expansion succeeded or
  // failed, so every path has to pop what it pushed.
  EXPECT_TRUE(names.empty());
  if (!done) return fail(std::move(done.error()));
  return notes;
}

/// Each note as "sound start pitch".
Lines described(const FlatNotes& notes) {
  Lines lines;
  for (const auto& placed : notes) {
    // fmt prints floats in shortest form, so whole numbers have no decimal point and 4.5 stays
    // 4.5.
    lines.push_back(fmt::format("{} {} {}", placed.note.sound, placed.note.start, placed.note.pitch));
  }
  return lines;
}

Lines expanded(const track::TrackSections& sections, std::string_view name) {
  const auto notes = expand(sections, name);
  EXPECT_TRUE(notes) << message(notes.error());
  return notes ? described(*notes) : Lines{};
}

std::string failure(std::string_view text, std::string_view layer) {
  const auto notes = expand(parsed(text), layer);
  // Gives the error text, or the marker "(expanded)" when expansion succeeds.
  return notes ? "(expanded)" : message(notes.error());
}

// Cycles are reported by the layer already on the stack when it is placed again. Lookups are exact
// and case-sensitive, so 'b' does not find B and 'M' does not find m.
TEST(Expansion, FailuresNameTheOffendingPlacement) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      // A, then B, then A again: the second B is the one already being placed.
      {"# Layers\n## A\npiano 0 0 1\nsubtrack B 0\n## B\nsubtrack A 0\n", "cyclic subtrack 'B'"},
      {"# Layers\n## A\npiano 0 0 1\nsubtrack A 4\n", "cyclic subtrack 'A'"},
      {"# Layers\n## A\nsubtrack C 0\n## C\nsubtrack B 0\n## B\nsubtrack C 0\n", "cyclic subtrack 'C'"},
      {"# Layers\n## A\nsubtrack X 0\n", "unknown layer 'X'"},
      {"# Layers\n## A\nsubtrack b 0\n## B\npiano 0 0 1\n", "unknown layer 'b'"},
      {"# Layers\n## A\nmotif m 0 piano\n", "unknown motif 'm'"},
      {"# Motifs\n## m\n0 0 1\n# Layers\n## A\nmotif M 0 piano\n", "unknown motif 'M'"},
      {"# Layers\n## A\nsubtrack B 0\n## B\nmotif nowhere 0 piano\n", "unknown motif 'nowhere'"},
      // Tuning names the document lacks are no error.
      {"# Layers\n## A\n@tuning nowhere\npiano 0 0 1\nsubtrack B 0 tuning nowhere\n## B\nbass 0 0 1\n",
       "(expanded)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text, "A"), c.error) << c.text;
}

TEST(Expansion, OwnNotesThenMotifsThenEachSubtrackInDepth) {
  // B placed twice side by side, and D reached through two paths: no cycle.
  const auto sections = parsed(
      "# Motifs\n## m\n0 0 1\n"
      "# Layers\n"
      "## A\nsubtrack B 0\nsubtrack B 4\npiano 0 0 1\nmotif m 1 lead\n"
      "## B\nbass 1 5 1\nsubtrack C 2\nsubtrack D 3\n"
      "## C\nsubtrack D 0\n"
      "## D\ndrum 0 7 1\n");
  // The order is A's own notes, then its motifs, then each subtrack placement in written order
  // with its whole subtree before the next. B's bass at beat 1, placed at 4, plays at 5.
  EXPECT_EQ(expanded(sections, "A"), (Lines{"piano 0 0", "lead 1 0",                   // A itself
                                            "bass 1 5", "drum 2 7", "drum 3 7",        // B at 0
                                            "bass 5 5", "drum 6 7", "drum 7 7"}));     // B at 4
}

TEST(Expansion, PlacementsMoveTransposeAndOverrideRelativeToThemselves) {
  const auto sections = parsed(
      "# Motifs\n## riff\n0 0 1\n1 0 1\n"
      "# Layers\n## A\n"
      "motif riff 4 lead transpose 2\n"
      "motif riff 4 lead transpose 2\n  note 1 pitch 7\n  note 0 start 3\n"
      "subtrack B 8 transpose 1\n"
      "## B\nmotif riff 2 bass transpose 3\n  trim 0 1\n");
  // Overrides replace a motif note's own value before the placement's shift: note 0's start 3
  // plays at 4 + 3 = 7, and note 1's pitch 7 becomes 7 + 2 = 9. Notes keep list order rather than
  // being sorted by start, and B's trim 0 1 keeps only the riff's first note.
  EXPECT_EQ(expanded(sections, "A"), (Lines{"lead 4 2", "lead 5 2",     // as written
                                            "lead 7 2", "lead 5 9",     // overridden
                                            "bass 10 4"}));             // nested: 8 + 2, 1 + 3
}

// Only the first refinement that names an index takes effect, whether it sets a pitch or skips,
// and an index past the list is ignored. trim keeps count notes from a first index; a from + count
// past 64 bits still keeps the notes to the end, and a first index past the end keeps none.
TEST(Expansion, TrimsAndOverridesByIndexInThePlacedList) {
  const struct {
    std::string_view refinements;
    std::string_view pitches;
  } cases[] = {
      {"", "0 1 2 3"},
      {"  trim 1 2\n", "1 2"},
      {"  trim 0 0\n", ""},
      {"  trim 2 18446744073709551615\n", "2 3"},  // from + count beyond 64 bits
      {"  trim 18446744073709551615 2\n", ""},
      {"  note 9 pitch 40\n", "0 1 2 3"},
      {"  note 2 skip\n", "0 1 3"},
      {"  note 1 pitch 10\n  note 1 pitch 20\n", "0 10 2 3"},
      {"  note 1 skip\n  note 1 pitch 20\n", "0 2 3"},
      {"  note 1 pitch 20\n  note 1 skip\n", "0 20 2 3"},
      {"  note 3 pitch 30\n  note 0 pitch 5\n  note 3 skip\n", "5 1 2 30"},
      // Indices count in the whole list, before the trim.
      {"  trim 1 2\n  note 0 pitch 9\n  note 2 pitch 20\n", "1 20"},
  };
  for (const auto& c : cases) {
    const auto sections = parsed(fmt::format(
        "# Motifs\n## m\n0 0 1\n1 1 1\n2 2 1\n3 3 1\n# Layers\n## A\nmotif m 0 lead\n{}", c.refinements));
    const auto notes = expand(sections, "A");
    ASSERT_TRUE(notes) << message(notes.error());
    std::string pitches;
    for (const auto& placed : *notes) pitches += fmt::format("{}{}", pitches.empty() ? "" : " ", placed.note.pitch);
    EXPECT_EQ(pitches, c.pitches) << c.refinements;
  }
}

TEST(Expansion, SubtrackTrimAndOverridesTouchOnlyThePlacedLayersOwnNotes) {
  const auto sections = parsed(
      "# Motifs\n## m\n0 0 1\n1 1 1\n"
      "# Layers\n## A\nsubtrack B 0\n  trim 0 1\n  note 0 pitch 50\n  note 1 skip\n"
      "## B\npiano 0 0 1\npiano 1 1 1\nmotif m 0 lead\nsubtrack C 0\n"
      "## C\ndrum 0 3 1\ndrum 1 4 1\n");
  // Only B's two piano notes are trimmed and overridden: the first keeps its place with pitch 50,
  // while B's motif and its nested C pass through whole.
  EXPECT_EQ(expanded(sections, "A"), (Lines{"piano 0 50", "lead 0 0", "lead 1 1", "drum 0 3", "drum 1 4"}));
}

// A sound on a subtrack placement renames B's own notes and those of nested subtracks, unless a
// nested placement names its own sound, as D's bell does. Motif notes keep the sound of their
// motif placement.
TEST(Expansion, ASubtracksSoundReachesNestedSubtracksButNotMotifs) {
  const auto sections = parsed(
      "# Motifs\n## m\n0 0 1\n"
      "# Layers\n## A\nflute 0 0 1\nsubtrack B 0 organ\nsubtrack B 10\n"
      "## B\npiano 0 1 1\nmotif m 1 lead\nsubtrack C 2\nsubtrack D 3 bell\n"
      "## C\ndrum 0 2 1\n"
      "## D\nharp 0 3 1\n");
  EXPECT_EQ(expanded(sections, "A"), (Lines{"flute 0 0",
                                            "organ 0 1", "lead 1 0", "organ 2 2", "bell 3 3",
                                            "piano 10 1", "lead 11 0", "drum 12 2", "bell 13 3"}));
}

TEST(Expansion, TuningsAndRootsPerPlacement) {
  const auto sections = parsed(
      "# Tunings\n## just\n1 9/8 5/4\n## five\nequal 5\n"
      "# Motifs\n## m\n0 0 1\n"
      "# Layers\n"
      "## A\n@tuning just\n@root 300\nflute 0 0 1\n"
      "motif m 1 lead tuning five\nmotif m 2 lead tuning nowhere\nmotif m 3 lead\n"
      "subtrack B 4\nsubtrack B 5 tuning five\nsubtrack B 6 tuning nowhere\n"
      "## B\n@tuning five\n@root 100\npiano 0 0 1\nmotif m 0 lead tuning just\nsubtrack C 0.5\n"
      "## C\n@root 50\ndrum 0 0 1\n"
      "## Z\n@tuning nowhere\n@root 220\nbass 0 0 1\n");
  const DocumentBank bank(sections);
  // Tuning pointers are matched by identity, so the voicings must point into the bank or at the
  // shared default tuning.
  const auto tuning_name = [&](const song::Tuning* tuning) -> std::string {
    if (tuning == bank.tuning("just")) return "just";
    if (tuning == bank.tuning("five")) return "five";
    return tuning == &song::default_tuning() ? "default" : "?";
  };
  const auto voiced = [&](std::string_view layer) {
    Lines lines;
    const auto notes = expand(sections, layer);
    EXPECT_TRUE(notes) << message(notes.error());
    if (!notes) return lines;
    for (const auto& [note, voicing] : *notes) {
      lines.push_back(fmt::format("{} {} {} {}", note.sound, note.start, tuning_name(voicing.tuning), voicing.root));
    }
    return lines;
  };
  // A tuned subtrack placement uses the placed layer's own root, as B at 5 gets 100. A tuned motif
  // placement uses the root of the layer that holds it. C's own root 50 never appears, since C
  // plays as B does.
  EXPECT_EQ(voiced("A"), (Lines{"flute 0 just 300",
                                "lead 1 five 300",   // the motif's tuning at the root of A
                                "lead 2 just 300",   // an unknown tuning falls back
                                "lead 3 just 300",
                                // B without a tuning plays as A does; its own motif's
                                // tuning takes B's root, and C plays as B does.
                                "piano 4 just 300", "lead 4 just 100", "drum 4.5 just 300",
                                "piano 5 five 100", "lead 5 just 100", "drum 5.5 five 100",
                                "piano 6 just 300", "lead 6 just 100", "drum 6.5 just 300"}));
  // Z's unknown tuning falls back to the default tuning while its own root 220 still applies.
  EXPECT_EQ(voiced("Z"), (Lines{"bass 0 default 220"}));
}

TEST(Expansion, ALongChainOfSubtracksNeedsNoDeepCallStack) {
  // Layer k holds one note and places layer k + 1 a beat later.
  constexpr int kDepth = 100000;
  track::TrackSections sections;
  sections.layers.entries.resize(kDepth);
  for (int k = 0; k < kDepth; ++k) {
    auto& [name, layer] = sections.layers.entries[static_cast<std::size_t>(k)];
    name = fmt::format("L{}", k);
    // Only the sound is set, so each note keeps a start of 0 and layer k's note lands on beat k.
    layer.notes.emplace_back().sound = "piano";
    if (k + 1 < kDepth) {
      auto& next = layer.subtracks.emplace_back();
      next.layer = fmt::format("L{}", k + 1);
      next.start = 1.0f;
    }
  }
  const auto notes = expand(sections, "L0");
  ASSERT_TRUE(notes) << message(notes.error());
  ASSERT_EQ(notes->size(), static_cast<std::size_t>(kDepth));
  // Starts accumulate one beat per level, so the last note lands on beat 99999.
  EXPECT_EQ(notes->back().note.start, static_cast<float>(kDepth - 1));

  // Closing the chain into a loop is found at the second L1.
  sections.layers.entries.back().value.subtracks.emplace_back().layer = "L0";
  EXPECT_EQ(message(expand(sections, "L0").error()), "cyclic subtrack 'L1'");
}

// push_placed_notes shifts each start by the offset and each pitch by the transpose, and replaces
// the sound only when one is given.
TEST(Expansion, PushingWithoutAPlacementOnlyMovesTransposesAndRenames) {
  song::Note note;
  note.sound = "piano";
  note.start = 1.5f;
  note.pitch = 2.0f;
  const song::Tuning& tuning = song::default_tuning();
  FlatNotes out;
  push_placed_notes(std::span(&note, 1), 0.25f, -0.5f, std::nullopt, Voicing{&tuning, 300.0f}, std::nullopt, out);
  push_placed_notes(std::span(&note, 1), 1.0f, 1.0f, "harp", Voicing{}, std::nullopt, out);
  ASSERT_EQ(out.size(), 2u);
  // The first entry is 1.5 + 0.25 and 2 − 0.5; the second is 1.5 + 1 and 2 + 1, with the sound
  // replaced by harp.
  EXPECT_EQ(described(out), (Lines{"piano 1.75 1.5", "harp 2.5 3"}));
  EXPECT_EQ(out[0].voicing, (Voicing{&tuning, 300.0f}));
  // A default-constructed Voicing comes out as the default tuning at 440 Hz.
  EXPECT_EQ(out[1].voicing, (Voicing{&song::default_tuning(), 440.0f}));
}

// A duplicate entry does not replace an earlier one. Each lookup returns a pointer to the first
// entry of that name, inside the sections themselves.
TEST(DocumentBank, TheFirstEntryOfANameWinsInEveryKind) {
  const auto sections = parsed(
      "# Sounds\n## s\n@volume 0.25\n## s\n@volume 0.75\n"
      "# Layers\n## l\n@root 100\n## l\n@root 200\n"
      "# Motifs\n## m\n0 1 1\n## m\n0 2 1\n"
      "# Tunings\n## t\nequal 5\n## t\nequal 7\n"
      "# Waves\n## w\n0 0\n## w\n0 1\n"
      "# Reverb\n## r\nmix 0.25\n## r\nmix 0.75\n");
  const DocumentBank bank(sections);
  EXPECT_EQ(bank.sound("s"), &sections.sounds.entries.at(0).value);
  EXPECT_EQ(bank.layer("l"), &sections.layers.entries.at(0).value);
  EXPECT_EQ(bank.motif("m"), &sections.motifs.entries.at(0).value);
  EXPECT_EQ(bank.tuning("t"), &sections.tunings.entries.at(0).value);
  EXPECT_EQ(bank.wave("w"), &sections.waves.entries.at(0).value);
  EXPECT_EQ(bank.reverb_preset("r"), &sections.reverbs.entries.at(0).value);
  EXPECT_EQ(bank.reverb_preset("r")->mix, 0.25f);
  // Exact names only, and each kind in its own list.
  EXPECT_EQ(bank.sound("S"), nullptr);
  EXPECT_EQ(bank.sound("s "), nullptr);
  EXPECT_EQ(bank.layer("s"), nullptr);
  // An empty name finds nothing either.
  EXPECT_EQ(bank.motif(""), nullptr);
  EXPECT_EQ(bank.tuning("w"), nullptr);
}

}  // namespace
}  // namespace melodrome::render
