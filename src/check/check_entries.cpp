// Entries of the input that nothing refers to, and the smaller blocks:
// snapshots, subtitle tracks and layers' mute lines.
#include <array>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/text/text.hpp"
#include "src/check/checker.hpp"

namespace melodrome::check {

namespace {

std::string_view first_token(std::string_view text) {
  const auto parts = text::split_once_whitespace(text);
  return parts ? parts->first : text;
}

}  // namespace

void Checker::check_unused() {
  std::array<std::unordered_set<std::string_view>, kKinds> used;
  for (const auto& entry : sections_.songs.entries) {
    for (const auto& layer : entry.value.layers) used[kLayers].insert(layer);
    const auto via = [&](const song::Jump& jump) {
      if (!jump.via) return;
      used[kMotifs].insert(jump.via->motif);
      used[kSounds].insert(jump.via->sound);
    };
    for (const auto& jump : entry.value.jumps) via(jump);
    for (const auto& rule : entry.value.jump_ats) via(rule.jump);
    for (const auto& stinger : entry.value.stingers) {
      used[kMotifs].insert(stinger.motif);
      used[kSounds].insert(stinger.sound);
    }
  }
  for (const auto& entry : sections_.layers.entries) {
    const Layer& layer = entry.value;
    if (layer.tuning) used[kTunings].insert(*layer.tuning);
    std::string_view last;
    for (const auto& note : layer.notes) {
      if (note.sound == last) continue;
      last = note.sound;
      used[kSounds].insert(note.sound);
    }
    for (const auto& placement : layer.motifs) {
      used[kMotifs].insert(placement.motif);
      used[kSounds].insert(placement.sound);
      if (placement.tuning) used[kTunings].insert(*placement.tuning);
    }
    for (const auto& placement : layer.subtracks) {
      if (placement.layer != entry.name) used[kLayers].insert(placement.layer);
      if (placement.sound) used[kSounds].insert(*placement.sound);
      if (placement.tuning) used[kTunings].insert(*placement.tuning);
    }
  }
  for (const auto& entry : sections_.sounds.entries) {
    for (const auto& harmonic : entry.value.harmonics) used[kWaves].insert(harmonic.wave);
    used[kWaves].insert(entry.value.vibrato.wave);
    used[kWaves].insert(entry.value.tremolo.wave);
  }
  for_each_list(sections_, [&](Kind kind, const auto& list) {
    if (kind != kLayers && kind != kMotifs && kind != kSounds && kind != kWaves && kind != kTunings) return;
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
      const Origin at = origin(kind, i);
      // Libraries define more than one song needs: only the input's own.
      if (at.source != 0 || !is_first(kind, i, list.entries[i].name)) continue;
      if (used[kind].contains(list.entries[i].name)) continue;
      add(at, at.line, Unused{std::string(kEntryWords[kind]), list.entries[i].name});
    }
  });
}

void Checker::check_snapshots() {
  std::set<std::string_view> declared;
  for (const auto& entry : sections_.songs.entries) {
    for (const auto& [name, value] : entry.value.params) declared.insert(name);
  }
  const std::vector<std::string_view> candidates(declared.begin(), declared.end());
  const auto& snapshots = sections_.snapshots.entries;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    if (!is_first(kSnapshots, i, snapshots[i].name)) continue;
    const Origin at = origin(kSnapshots, i);
    for (const auto& [param, value] : snapshots[i].value.values) {
      if (declared.contains(param)) continue;
      std::size_t line = at.line;
      const auto [first, end] = source(at).block_range(at.line);
      for (std::size_t n = first; n < end; ++n) {
        if (first_token(text::trim(source(at).line(n))) == param) {
          line = n;
          break;
        }
      }
      add(at, line, UnknownSnapshotParam{param, suggest(param, candidates)});
    }
  }
}

/// A subtitle track is shown with the song of its name.
void Checker::check_subtitles() {
  for (std::size_t i = 0; i < sections_.subtitles.entries.size(); ++i) {
    const std::string& name = sections_.subtitles.entries[i].name;
    if (!is_first(kSubtitles, i, name) || find(kSongs, name)) continue;
    const Origin at = origin(kSubtitles, i);
    add(at, at.line, SubtitlesWithoutSong{name, suggest(kSongs, name)});
  }
}

/// A bare '@mute' reads as false, the opposite of what it looks like.
void Checker::check_mutes() {
  for (std::size_t i = 0; i < sections_.layers.entries.size(); ++i) {
    const std::string& name = sections_.layers.entries[i].name;
    if (!is_first(kLayers, i, name)) continue;
    const Origin at = origin(kLayers, i);
    const auto [first, end] = source(at).block_range(at.line);
    for (std::size_t n = first; n < end; ++n) {
      if (text::trim(source(at).line(n)) == "@mute") add(at, n, MuteWithoutValue{name});
    }
  }
}

}  // namespace melodrome::check
