/*
 * Routes each section of a track document to the parser for its kind, keeps the nine typed lists
 * of `TrackSections`, merges and renames them across documents, and checks text that nothing
 * reads. `try_parse_into` adds a section's parsed blocks and its raw preamble lines to one list.
 * `merge_first_wins` and `qualify_collisions` walk the lists through `for_each_kind`, so every
 * kind-by-kind step shares one order. `qualify_collisions` gathers renames from all kinds into one
 * map before it applies any, so a reference from one kind follows a renamed entry of another. The
 * two checks read a finished document and report only the first offending line.
 */
#include "src/track/track_sections.hpp"

#include <fmt/format.h>

#include "src/text/text.hpp"
#include "src/track/parse_error.hpp"
#include "src/track/sound_parser.hpp"
#include "src/track/song_parser.hpp"
#include "src/track/tuning_parser.hpp"

namespace melodrome::track {

namespace {

using text::Renames;
using text::SectionAnswer;

/// Calls f(header word, list of a, list of b) for each kind in table order.
template <class A, class B, class F>
void for_each_kind(A& a, B& b, F&& f) {
  // The word passed to `f` is the section header word, and `check_section_preambles` puts it into
  // its messages; the reverb list's word is "Reverb", not the member name.
  f("Songs", a.songs, b.songs);
  f("Layers", a.layers, b.layers);
  f("Sounds", a.sounds, b.sounds);
  f("Tunings", a.tunings, b.tunings);
  f("Waves", a.waves, b.waves);
  f("Subtitles", a.subtitles, b.subtitles);
  f("Motifs", a.motifs, b.motifs);
  f("Snapshots", a.snapshots, b.snapshots);
  f("Reverb", a.reverbs, b.reverbs);
}

/// The references each kind holds to other entries, renamed through `renames`.
void rename_references(song::Song& song, const Renames& renames) { song.rename_references(renames); }
// Only songs and layers get a real overload; every other kind falls to the empty template, so
// `apply_renames` can call `rename_references` the same way for all nine kinds.
void rename_references(Layer& layer, const Renames& renames) { layer.rename_references(renames); }
template <class T>
void rename_references(T&, const Renames&) {}

// Every block is parsed before anything is added, so a failing block leaves the list as it was. On
// success the entries go after the existing ones, so a second section of the same kind extends the
// first.
template <class T, class Parse>
std::expected<SectionAnswer, text::ParseError> parse_into(text::SectionList<T>& list,
                                                          std::span<const std::string_view> lines,
                                                          std::span<const text::Instance> instances, Parse&& parse) {
  auto parsed = text::SectionList<T>::from_blocks(instances, std::forward<Parse>(parse));
  if (!parsed) return fail(std::move(parsed.error()));
  list.preamble.insert(list.preamble.end(), lines.begin(), lines.end());
  for (auto& entry : parsed->entries) list.entries.push_back(std::move(entry));
  return SectionAnswer::Consumed;
}

}  // namespace

std::expected<SectionAnswer, text::ParseError> TrackSections::try_parse_into(
    std::string_view name, std::span<const std::string_view> lines, std::span<const text::Instance> instances) {
  // Names match exactly: "songs" or " Songs" gives `NotAKind`.
  if (name == "Songs") return parse_into(songs, lines, instances, parse_song);
  if (name == "Layers") {
    // The size before parsing marks where the new entries start, so only they take their block
    // name. On failure nothing was appended and the loop runs zero times.
    const std::size_t first = layers.entries.size();
    auto answer = parse_into(layers, lines, instances, Layer::parse);
    // A layer knows its own name: the name of its block.
    for (std::size_t i = first; i < layers.entries.size(); ++i) layers.entries[i].value.name = layers.entries[i].name;
    return answer;
  }
  if (name == "Sounds") return parse_into(sounds, lines, instances, parse_sound);
  if (name == "Tunings") return parse_into(tunings, lines, instances, parse_tuning);
  if (name == "Waves") return parse_into(waves, lines, instances, Wave::parse);
  if (name == "Subtitles") return parse_into(subtitles, lines, instances, SubtitleTrack::parse);
  if (name == "Motifs") return parse_into(motifs, lines, instances, Motif::parse);
  if (name == "Snapshots") return parse_into(snapshots, lines, instances, Snapshot::parse);
  if (name == "Reverb") return parse_into(reverbs, lines, instances, ReverbPreset::parse);
  return SectionAnswer::NotAKind;
}

// Each of `other`'s nine lists is moved into the list of the same kind here; what happens on a
// shared name is up to `SectionList::merge_first_wins`.
void TrackSections::merge_first_wins(TrackSections&& other) {
  for_each_kind(*this, other,
                [](std::string_view, auto& mine, auto& theirs) { mine.merge_first_wins(std::move(theirs)); });
}

void TrackSections::qualify_collisions(const TrackSections& entry_set, std::string_view prefix) {
  // All collisions are collected first, so renaming one kind cannot change which names collide in
  // another. The second walk passes `*this` twice and uses only the first list.
  Renames renames;
  for_each_kind(*this, entry_set, [&](std::string_view, auto& mine, const auto& entry) {
    renames.merge(mine.collisions(entry, prefix));
  });
  for_each_kind(*this, *this, [&](std::string_view, auto& mine, auto&) {
    mine.apply_renames(renames, [](auto& value, const Renames& map) { rename_references(value, map); });
  });
}

std::expected<void, text::ParseError> check_meta_directives(const TrackDocument& document) {
  // Every prelude line counts, blank ones too, so the reported number is the line's 1-based
  // position in the prelude.
  std::size_t number = 0;
  for (const std::string& raw : document.prelude) {
    ++number;
    const std::string_view line = text::trim(raw);
    if (line.empty() || line.front() != '@') continue;
    // Spaces after '@' are skipped, so "@ import" passes like "@import". A lone "@" yields an
    // empty word and fails.
    const std::string_view after = text::trim_start(line.substr(1));
    const std::size_t end = text::find_space_at(after, 0);
    const std::string_view word = after.substr(0, end);
    if (word == "import") continue;
    return fail(whole_error(
        Line{number, fmt::format("'@{}' outside a song block does nothing: only '@import' is a document-level "
                                 "directive, a song header belongs in a '## <name>' block under '# Songs'",
                                 word)}));
  }
  return {};
}

std::expected<void, text::ParseError> check_section_preambles(const TrackDocument& document) {
  // The lambda cannot return from this function, so the first failure is stored and each later
  // call returns at once. The report is therefore the first non-blank preamble line of the first
  // kind, in table order, that has one.
  std::optional<std::string> failure;
  for_each_kind(document.sections, document.sections, [&](std::string_view word, const auto& list, const auto&) {
    if (failure) return;
    for (const std::string& raw : list.preamble) {
      const std::string_view line = text::trim(raw);
      if (line.empty()) continue;
      std::string hint = fmt::format("move it into a '## <name>' block under '# {}'", word);
      if (word == "Sounds") {
        // Text before the first ':' that is one word with no spaces is taken as an old one-line
        // sound. For example, "lead: 1 0.5" gets a hint naming '## lead', while "my lead: 1" keeps
        // the generic hint.
        const std::size_t colon = line.find(':');
        const std::string_view before = line.substr(0, colon);
        if (colon != std::string_view::npos && !before.empty() &&
            text::find_space_at(before, 0) == std::string_view::npos) {
          hint = fmt::format(
              "the pre-0.20 one-line sound syntax was replaced by a '## {}' block, one harmonic per line and "
              "every setting as its own '@' directive",
              before);
        }
      }
      failure = fmt::format("'{}' sits before the first block of '# {}', where nothing reads it: {}", line, word, hint);
      return;
    }
  });
  if (failure) return fail(whole_error(Document{std::move(*failure)}));
  return {};
}

}  // namespace melodrome::track
