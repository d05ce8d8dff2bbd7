// Songs and everything they play: their layers walked as the expansion
// walks them, the motifs and sounds these place, the bridges and stingers,
// and the waves and sample files of the sounds played.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/text/file.hpp"
#include "src/song/note.hpp"
#include "src/check/checker.hpp"
#include "src/render/song_layers.hpp"

namespace melodrome::check {

// Songs are walked in entry order. For each song, its layers are resolved and walked, and then its
// tempo and volume parameters, stingers, jumps and marker-based jumps are checked against that
// song. known_sound collects the sounds that are played during this walk, and check_sounds reads
// that set afterwards.
void Checker::check_songs() {
  const auto& songs = sections_.songs.entries;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    // find resolves every name to its first entry, so only that entry is checked and a later entry
    // with the same name is skipped here.
    if (!is_first(kSongs, i, songs[i].name)) continue;
    const song::Song& song = songs[i].value;
    const Origin at = origin(kSongs, i);
    // The song's block is read once here, giving the lines of its layers, parameters, stingers and
    // jumps.
    const SongLines lines = song_lines(i);
    // A song without layers is still checked for its parameters, stingers and jumps.
    if (song.layers.empty()) add(at, at.line, SongWithoutLayer{songs[i].name});
    for (std::size_t k = 0; k < song.layers.size(); ++k) {
      const std::string& name = song.layers[k];
      const auto layer = find(kLayers, name);
      if (!layer) {
        // nth falls back to the song's header line when fewer layer lines were read than layers
        // are listed; for example, k = 2 with two lines read reports at at.line.
        add(at, nth(lines.layers, k, at.line), Unresolved{render::UnknownLayer{name}, suggest(kLayers, name)});
        continue;
      }
      // The layer is checked once for each song that lists it, because the parameters its volume
      // and filters name must be declared by that song.
      check_song_layer(songs[i].name, song, *layer);
    }
    if (song.tempo_binding) check_param(song.tempo_binding->param, songs[i].name, song, at, lines.tempo);
    if (song.volume_binding) check_param(song.volume_binding->param, songs[i].name, song, at, lines.volume);
    for (std::size_t k = 0; k < song.stingers.size(); ++k) {
      check_played_motif(song.stingers[k].motif, song.stingers[k].sound, at, nth(lines.stingers, k, at.line));
    }
    for (std::size_t k = 0; k < song.jumps.size(); ++k) {
      check_jump(song.jumps[k], songs[i].name, song, at, nth(lines.jumps, k, at.line));
    }
    for (std::size_t k = 0; k < song.jump_ats.size(); ++k) {
      const std::size_t line = nth(lines.jump_ats, k, at.line);
      const song::JumpAt& rule = song.jump_ats[k];
      // Only a position given as a marker name can fail to resolve. A marker the song lacks is
      // reported with the song's own markers as candidates, and the jump is still checked.
      if (const auto* marker = std::get_if<std::string>(&rule.at); marker && !song.beat_of(rule.at)) {
        std::vector<std::string_view> markers;
        for (const auto& m : song.markers) markers.push_back(m.name);
        add(at, line, MissingMarker{songs[i].name, *marker, suggest(*marker, markers)});
      }
      check_jump(rule.jump, songs[i].name, song, at, line);
    }
  }
}

void Checker::check_param(const std::string& param, const std::string& song_name, const song::Song& song,
                          const Origin& at, std::size_t line) {
  // Suggestions come only from the parameters this song declares.
  if (song.params.contains(param)) return;
  std::vector<std::string_view> declared;
  for (const auto& [name, value] : song.params) declared.push_back(name);
  add(at, line, UndeclaredParam{param, song_name, suggest(param, declared)});
}

void Checker::check_jump(const song::Jump& jump, const std::string& song_name, const song::Song& song, const Origin& at,
                         std::size_t line) {
  // A missing target does not stop the via bridge and the condition from being checked.
  if (!find(kSongs, jump.target)) {
    add(at, line, Unresolved{render::UnknownSong{jump.target}, suggest(kSongs, jump.target)});
  }
  if (jump.via) check_played_motif(jump.via->motif, jump.via->sound, at, line);
  if (jump.condition) {
    // Only a condition that reads a parameter names something to resolve; other sources pass
    // unchecked.
    if (const auto* param = std::get_if<song::ParamSource>(&jump.condition->source)) {
      check_param(param->name, song_name, song, at, line);
    }
  }
}

/// A motif played alone with a sound, as a bridge or a stinger plays it.
void Checker::check_played_motif(const std::string& motif, const std::string& sound, const Origin& at,
                                 std::size_t line) {
  // The sound is checked whether or not the motif resolves, and check_motif itself does its work
  // only once per motif.
  if (const auto found = find(kMotifs, motif)) {
    check_motif(*found);
  } else {
    add(at, line, Unresolved{render::UnknownMotif{motif}, suggest(kMotifs, motif)});
  }
  play_sound(sound, at, line);
}

/// A layer a song lists: its mix settings and effects apply, then its
/// content is expanded.
void Checker::check_song_layer(const std::string& song_name, const song::Song& song, std::size_t i) {
  const Layer& layer = sections_.layers.entries[i].value;
  const Origin at = origin(kLayers, i);
  // Testing the declaration here first means layer_lines, which reads and caches the block, is not
  // called for a parameter that is declared.
  if (layer.volume_binding && !song.params.contains(layer.volume_binding->param)) {
    check_param(layer.volume_binding->param, song_name, song, at, layer_lines(i).volume);
  }
  for (std::size_t k = 0; k < layer.effects.size(); ++k) {
    const song::Effect& effect = layer.effects[k];
    // This is a lambda so that the block's lines are read only when an issue is added.
    const auto line = [&] { return nth(layer_lines(i).effects, k, at.line); };
    if (const auto* reverb = std::get_if<song::NamedReverb>(&effect)) {
      if (!find(kReverbs, reverb->preset)) {
        add(at, line(), Unresolved{render::UnknownReverb{reverb->preset}, suggest(kReverbs, reverb->preset)});
      }
    } else if (const auto* low = std::get_if<song::LowpassParam>(&effect)) {
      check_param(low->param, song_name, song, at, line());
    } else if (const auto* high = std::get_if<song::HighpassParam>(&effect)) {
      check_param(high->param, song_name, song, at, line());
    }
  }
  // check_tail looks at this layer's own effects and content. expand then walks the content,
  // skipping any layer already walked with the same sound.
  check_tail(i);
  expand(i);
}

void Checker::check_tail(std::size_t i) {
  // No tail warning is given under the studio profile.
  if (profile_ == song::Profile::Studio) return;
  const Layer& layer = sections_.layers.entries[i].value;
  std::optional<std::size_t> ringing;
  std::string_view word;
  // The loop stops at the first ringing effect: word names it and ringing keeps its index for the
  // issue's line. A named reverb counts only when its preset resolves.
  for (std::size_t k = 0; k < layer.effects.size() && !ringing; ++k) {
    const song::Effect& effect = layer.effects[k];
    if (std::holds_alternative<song::Echo>(effect)) word = "echo";
    if (std::holds_alternative<song::DelaySync>(effect)) word = "delay_sync";
    // An unknown preset is an error of its own.
    const auto* named = std::get_if<song::NamedReverb>(&effect);
    if (std::holds_alternative<song::Reverb>(effect) || (named && find(kReverbs, named->preset))) word = "reverb";
    if (!word.empty()) ringing = k;
  }
  if (!ringing) return;
  // Where the last sounding note ends, in beats: placed motifs and layers
  // count as sounding; a silent note does not, but the layer lasts until it ends.
  float sounding = 0.0f;
  // A note with volume exactly 0 is silent and does not move the end.
  for (const song::Note& note : layer.notes) {
    if (note.volume != 0.0f) sounding = std::max(sounding, note.start + note.duration());
  }
  for (const song::MotifInstance& placement : layer.motifs) {
    // A placement whose motif or layer does not resolve adds nothing here.
    if (const track::Motif* motif = bank_.motif(placement.motif)) {
      sounding = std::max(sounding, placement.start + song::notes_end(motif->notes));
    }
  }
  render::ContentEnds ends(bank_);
  for (const song::SubtrackInstance& placement : layer.subtracks) {
    if (const Layer* placed = bank_.layer(placement.layer)) {
      sounding = std::max(sounding, placement.start + ends.of(*placed));
    }
  }
  // A loop's length is the layer's end; without a loop, the end comes from its content. For
  // example, a loop of 8 beats after a last sounding note ending at 6 leaves room for a tail,
  // while a loop of 6 does not.
  const float end = layer.loop ? layer.loop->length : ends.of(layer);
  // No warning is given when the layer lasts past its last sounding note, or when nothing sounds
  // at all.
  if (end > sounding || !(sounding > 0.0f)) return;
  const Origin at = origin(kLayers, i);
  // The warning is reported at the line of the first ringing effect.
  add(at, nth(layer_lines(i).effects, *ringing, at.line), TailCut{sections_.layers.entries[i].name, std::string(word)});
}

/// Walks a layer's content as the expansion does: its notes play their own
/// sound unless a subtrack placement gave one; motif placements always play
/// theirs; subtracks nest. The walk keeps its own stack, so a chain of
/// subtracks as deep as the renderer takes does not exhaust the program's.
void Checker::expand(std::size_t first) {
  // path holds the layers from the first one down to the one being walked, and on_path_ mirrors it
  // by index so a cycle check takes one lookup. resize keeps flags from earlier walks, and those
  // are all false again because each walk pops every layer it entered.
  std::vector<Visit> path;
  on_path_.resize(sections_.layers.entries.size(), false);
  const auto enter = [&](std::size_t i, std::optional<std::string> sound) {
    // A layer is walked once per sound it plays under, and an absent sound is keyed by a
    // one-character NUL string. So a layer reached under two different placement sounds is walked
    // twice, while a repeated pair is skipped along with its subtracks.
    if (!expanded_.emplace(i, sound.value_or(std::string(1, '\0'))).second) return;
    path.push_back(Visit{i, std::move(sound), 0, {}});
    on_path_[i] = true;
    // The layer's own notes and motifs are checked on entry, before any of its subtracks is
    // followed.
    check_content(path.back());
  };
  enter(first, std::nullopt);
  while (!path.empty()) {
    const std::size_t i = path.back().layer;
    const Layer& layer = sections_.layers.entries[i].value;
    const Origin at = origin(kLayers, i);
    // Once every placement has been followed, the layer's unknown sounds are reported, after those
    // of the layers it nests, and the layer leaves the path.
    if (path.back().next_subtrack == layer.subtracks.size()) {
      for (const auto& [name, line] : path.back().unknown_sounds) play_sound(name, at, line);
      on_path_[i] = false;
      path.pop_back();
      continue;
    }
    // The counter advances before the placement is followed, so after the nested layer is popped
    // this visit resumes at the next placement.
    const std::size_t k = path.back().next_subtrack++;
    const song::SubtrackInstance& placement = layer.subtracks[k];
    const auto line = [&] { return nth(layer_lines(i).subtracks, k, at.line); };
    // An unknown placement sound is charged to the placing layer, at that placement's line.
    if (placement.sound && !known_sound(*placement.sound)) path.back().unknown_at(*placement.sound, line());
    check_tuning(placement.tuning, at, line);
    const auto placed = find(kLayers, placement.layer);
    if (!placed) {
      add(at, line(), Unresolved{render::UnknownLayer{placement.layer}, suggest(kLayers, placement.layer)});
      continue;
    }
    // The placed layer is already on the path. For example, path A, B with a placement of A inside
    // B gives the chain "A → B → A". The layer is not entered again, so the walk ends.
    if (on_path_[*placed]) {
      const auto on = std::find_if(path.begin(), path.end(), [&](const Visit& v) { return v.layer == *placed; });
      std::string chain;
      for (auto it = on; it != path.end(); ++it) chain += sections_.layers.entries[it->layer].name + " \u2192 ";
      chain += placement.layer;
      add(at, line(), SubtrackCycle{placement.layer, chain});
      continue;
    }
    // The placement's sound wins. Without one, the sound this layer inherited passes down, and
    // with neither, the nested layer's notes play their own sounds.
    enter(*placed, placement.sound ? placement.sound : path.back().sound);
  }
}

/// A layer's own notes and motif placements, checked when the walk enters it.
void Checker::check_content(Visit& visit) {
  const std::size_t i = visit.layer;
  const Layer& layer = sections_.layers.entries[i].value;
  const Origin at = origin(kLayers, i);
  check_layer_once(i);
  // With no sound from a placement, each note plays its own. last_known saves a lookup for each
  // run of notes that share the same known sound.
  if (!visit.sound) {
    std::unordered_set<std::string_view> unknown;
    std::string_view last_known;
    for (const song::Note& note : layer.notes) {
      if (note.sound == last_known) continue;
      if (known_sound(note.sound)) {
        last_known = note.sound;
      } else {
        unknown.insert(note.sound);
      }
    }
    // A second pass finds the lines of the notes with unknown sounds, and unknown_at keeps the
    // smallest line for each name.
    for (std::size_t k = 0; k < layer.notes.size() && !unknown.empty(); ++k) {
      if (unknown.contains(layer.notes[k].sound)) {
        visit.unknown_at(layer.notes[k].sound, nth(layer_lines(i).sorted_notes, k, at.line));
      }
    }
  } else if (!layer.notes.empty()) {
    // Here the notes play the placement's sound. The call only records that sound as played,
    // because the placing layer has already reported it if it is unknown. A layer with no notes
    // does not play it.
    known_sound(*visit.sound);
  }
  for (std::size_t k = 0; k < layer.motifs.size(); ++k) {
    const song::MotifInstance& placement = layer.motifs[k];
    const auto line = [&] { return nth(layer_lines(i).motifs, k, at.line); };
    if (const auto motif = find(kMotifs, placement.motif)) {
      check_motif(*motif);
    } else {
      add(at, line(), Unresolved{render::UnknownMotif{placement.motif}, suggest(kMotifs, placement.motif)});
    }
    // Motif placements always play their own sound, whatever sound the visit carries.
    if (!known_sound(placement.sound)) visit.unknown_at(placement.sound, line());
    check_tuning(placement.tuning, at, line);
  }
}

/// What holds for a layer wherever it is placed: its tuning and its notes'
/// times.
void Checker::check_layer_once(std::size_t i) {
  // This runs once per layer, however many songs or placements reach it.
  if (!layers_checked_.insert(i).second) return;
  const Layer& layer = sections_.layers.entries[i].value;
  const Origin at = origin(kLayers, i);
  check_tuning(layer.tuning, at, [&] { return layer_lines(i).tuning; });
  for (std::size_t k = 0; k < layer.notes.size(); ++k) {
    const song::Note& note = layer.notes[k];
    const float duration = note.duration();
    // The negated comparison makes a NaN duration count as silent too.
    const bool silent = !(duration > 0.0f);
    const bool early = note.start < 0.0f;
    // Only a looping layer can have late notes, and a start equal to the loop length counts as
    // late: for example, beat 4 in a 4-beat loop.
    const bool late = layer.loop && note.start >= layer.loop->length;
    // One note can get up to three issues, all at its line.
    if (!silent && !early && !late) continue;
    const std::size_t line = nth(layer_lines(i).sorted_notes, k, at.line);
    if (silent) add(at, line, NoteDurationNotPositive{duration});
    if (early) add(at, line, NoteBeforeStart{note.start});
    if (late) add(at, line, NoteAfterLoop{note.start, layer.loop->length});
  }
}

void Checker::check_motif(std::size_t i) {
  // This runs once per motif, and its note lines are read only when the first bad note is found.
  if (!motifs_checked_.insert(i).second) return;
  const track::Motif& motif = sections_.motifs.entries[i].value;
  const Origin at = origin(kMotifs, i);
  std::optional<std::vector<std::size_t>> lines;
  for (std::size_t k = 0; k < motif.notes.size(); ++k) {
    const float duration = motif.notes[k].duration();
    if (duration > 0.0f) continue;
    if (!lines) lines = motif_note_lines(i);
    add(at, nth(*lines, k, at.line), NoteDurationNotPositive{duration});
  }
}

/// The waves of every sound that something plays.
void Checker::check_sounds() {
  // played_sounds_ is filled by known_sound during check_songs, so only sounds that something
  // plays are checked here, in index order.
  for (const std::size_t i : played_sounds_) {
    const song::Sound& sound = sections_.sounds.entries[i].value;
    const Origin at = origin(kSounds, i);
    std::optional<SoundLines> lines;
    // line_of reads the sound's lines on first use. A 0 from pick, meaning no line was found,
    // falls back to the sound's header line.
    const auto line_of = [&](auto pick) {
      if (!lines) lines = sound_lines(i);
      const std::size_t n = pick(*lines);
      return n == 0 ? at.line : n;
    };
    for (std::size_t k = 0; k < sound.harmonics.size(); ++k) {
      const song::Harmonic& harmonic = sound.harmonics[k];
      // The studio profile's DC blocker takes a lopsided pulse's offset out.
      if (harmonic.duty > 0.0f && harmonic.duty != 0.5f && profile_ != song::Profile::Studio) {
        add(at, line_of([&](const SoundLines& l) { return nth(l.harmonics, k, 0); }), LopsidedPulse{harmonic.duty});
      }
      // A pulse harmonic (duty above 0) does not use its wave name, so only the other harmonics
      // need a wave that exists.
      if (harmonic.duty > 0.0f || wave_exists(harmonic.wave)) continue;
      add(at, line_of([&](const SoundLines& l) { return nth(l.harmonics, k, 0); }),
          UnknownWaveName{harmonic.wave, suggest_wave(harmonic.wave)});
    }
    const auto modulation = [&](const song::Modulation& m, std::size_t SoundLines::*field) {
      // An empty wave name means sine. A modulation whose depth is not positive is off, and its
      // wave is not checked.
      const std::string wave = m.wave.empty() ? "sine" : m.wave;
      if (!(m.depth > 0.0f) || wave_exists(wave)) return;
      add(at, line_of([&](const SoundLines& l) { return l.*field; }), UnknownWaveName{wave, suggest_wave(wave)});
    };
    modulation(sound.vibrato, &SoundLines::vibrato);
    modulation(sound.tremolo, &SoundLines::tremolo);
    // Every zone, although a render opens only those its notes' pitches
    // choose: a file that cannot be played is a mistake either way.
    for (std::size_t k = 0; k < sound.samples.size(); ++k) {
      // samples_ keeps each file opened and decoded only once across all sounds.
      auto sample = render::load_sample(
          render::resolve_path(base_directory_, text::path_from_utf8(sound.samples[k].path)), samples_);
      // A failed load's error becomes the issue itself, with no suggestion.
      if (sample) continue;
      add(at, line_of([&](const SoundLines& l) { return nth(l.samples, k, 0); }),
          Unresolved{std::move(sample.error()), std::nullopt});
    }
    // Any voice setting is reported as an unsupported voice sound.
    if (!sound.voice.empty()) {
      add(at, line_of([](const SoundLines& l) { return l.voice; }),
          Unresolved{render::VoiceSoundUnsupported{sections_.sounds.entries[i].name}, std::nullopt});
    }
  }
}

std::optional<std::string> Checker::suggest_wave(std::string_view name) const {
  // The candidates are the document's own waves followed by the standard waves.
  std::vector<std::string_view> candidates = names_[kWaves];
  candidates.insert(candidates.end(), song::kStandardWaves.begin(), song::kStandardWaves.end());
  return suggest(name, candidates);
}

}  // namespace melodrome::check
