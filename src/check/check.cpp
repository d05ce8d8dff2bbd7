#include "src/check/check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "src/text/file.hpp"
#include "src/text/imports.hpp"
#include "src/text/result.hpp"
#include "src/text/suggest.hpp"
#include "src/text/text.hpp"
#include "src/song/float_order.hpp"
#include "src/song/sound.hpp"
#include "src/check/block_lines.hpp"
#include "src/check/sources.hpp"
#include "src/track/layer_lines.hpp"
#include "src/render/sample.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::check {

namespace {

using track::Layer;

constexpr std::size_t kAnyLevel = static_cast<std::size_t>(-1);

/// The nearest header line above `line` of at most `max_level` '#'
/// characters, or 0 when there is none.
std::size_t header_above(const Source& doc, std::size_t line, std::size_t max_level) {
  for (std::size_t n = line; n-- > 1;) {
    const std::size_t level = header_level(doc.line(n));
    if (level >= 1 && level <= max_level) return n;
  }
  return 0;
}

std::string_view first_token(std::string_view text) {
  const auto parts = text::split_once_whitespace(text);
  return parts ? parts->first : text;
}

class Checker {
 public:
  Checker(const track::SongProgram& program, const Sources& sources)
      : sections_(program.document.sections), base_directory_(program.base_directory), sources_(sources) {
    for_each_list(sections_, [this](Kind kind, const auto& list) { index(kind, list); });
  }

  Report run() {
    check_documents();
    check_songs();
    check_sounds();
    check_unused();
    check_snapshots();
    check_subtitles();
    check_mutes();
    return report();
  }

 private:
  struct Pending {
    std::size_t source;
    std::size_t line;
    std::size_t order;
    Issue issue;
    bool cause = false;  ///< other problems follow from it: it is said first
  };

  template <class T>
  void index(Kind kind, const text::SectionList<T>& list) {
    auto& first = first_[kind];
    first.reserve(list.entries.size());
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
      if (first.try_emplace(list.entries[i].name, i).second) names_[kind].push_back(list.entries[i].name);
    }
  }

  std::optional<std::size_t> find(Kind kind, std::string_view name) const {
    const auto found = first_[kind].find(name);
    if (found == first_[kind].end()) return std::nullopt;
    return found->second;
  }

  bool is_first(Kind kind, std::size_t i, std::string_view name) const {
    const auto found = find(kind, name);
    return found && *found == i;
  }

  std::optional<std::string> suggest(std::string_view name, std::span<const std::string_view> candidates) const {
    return text::suggestion(name, candidates);
  }
  std::optional<std::string> suggest(Kind kind, std::string_view name) const { return suggest(name, names_[kind]); }

  Origin origin(Kind kind, std::size_t i) const {
    const auto& origins = sources_.origins[kind];
    return i < origins.size() ? origins[i] : Origin{0, 0};
  }
  const Source& source(const Origin& at) const { return sources_.documents[at.source]; }

  void add(std::size_t source, std::size_t line, Issue issue) {
    // A file loaded twice is one file.
    source = sources_.documents[source].first_load;
    if (auto* unresolved = std::get_if<Unresolved>(&issue)) {
      const std::string_view name = std::visit(
          [](const auto& e) -> std::string_view {
            if constexpr (requires { e.name; }) {
              return e.name;
            } else {
              return {};
            }
          },
          static_cast<const render::RenderError::variant&>(unresolved->error));
      if (const auto unread = unread_blocks_.find(name); unread != unread_blocks_.end()) {
        pending_[unread->second.second].cause = true;
        issue = UnreadDefinition{std::move(unresolved->error), unread->second.first};
      }
    }
    // A layer played by several songs is checked once per song: say it once.
    if (!said_.emplace(source, line, message(issue)).second) return;
    pending_.push_back(Pending{source, line, pending_.size(), std::move(issue)});
  }
  void add(const Origin& at, std::size_t line, Issue issue) { add(at.source, line, std::move(issue)); }

  // What a block's lines hold, found by reading them as the entry parsers do.

  const LayerLines& layer_lines(std::size_t i) {
    const auto found = layer_lines_.find(i);
    if (found != layer_lines_.end()) return found->second;
    const Origin at = origin(kLayers, i);
    return layer_lines_.emplace(i, read_layer_lines(source(at), at.line)).first->second;
  }

  static std::size_t nth(const std::vector<std::size_t>& lines, std::size_t k, std::size_t fallback) {
    return k < lines.size() ? lines[k] : fallback;
  }

  SongLines song_lines(std::size_t i) const {
    const Origin at = origin(kSongs, i);
    return read_song_lines(source(at), at.line);
  }
  SoundLines sound_lines(std::size_t i) const {
    const Origin at = origin(kSounds, i);
    return read_sound_lines(source(at), at.line);
  }
  std::vector<std::size_t> motif_note_lines(std::size_t i) const {
    const Origin at = origin(kMotifs, i);
    return read_motif_note_lines(source(at), at.line);
  }

  // Names as rendering resolves them.

  bool sound_exists(std::string_view name) {
    if (find(kSounds, name)) return true;
    const auto known = instruments_.find(name);
    if (known != instruments_.end()) return known->second;
    const bool exists = song::default_instrument(name).has_value();
    instruments_.emplace(std::string(name), exists);
    return exists;
  }

  bool wave_exists(std::string_view name) const {
    return find(kWaves, name) || synth::shared_standard_waveform(name) != nullptr;
  }

  std::optional<std::string> suggest_sound(std::string_view name) const {
    std::vector<std::string_view> candidates = names_[kSounds];
    candidates.insert(candidates.end(), song::kStandardWaves.begin(), song::kStandardWaves.end());
    return suggest(name, candidates);
  }

  /// Whether rendering finds a sound; a document sound found is checked
  /// itself later.
  bool known_sound(std::string_view name) {
    if (!sound_exists(name)) return false;
    if (const auto i = find(kSounds, name)) played_sounds_.insert(*i);
    return true;
  }

  /// A sound a note, a placement or a jump plays: an error when rendering
  /// cannot find it.
  void play_sound(std::string_view name, const Origin& at, std::size_t line) {
    if (!known_sound(name)) add(at, line, Unresolved{render::UnknownSound{std::string(name)}, suggest_sound(name)});
  }

  template <class Line>
  void check_tuning(const std::optional<std::string>& name, const Origin& at, Line&& line) {
    if (!name || find(kTunings, *name)) return;
    add(at, line(), UnknownTuning{*name, suggest(kTunings, *name)});
  }

  // Documents: sections nobody reads, imports that cannot be read, names
  // defined twice.

  void check_documents() {
    for (std::size_t s = 0; s < sources_.documents.size(); ++s) {
      for (const auto& unknown : sources_.documents[s].unknown) check_unknown_section(s, unknown);
    }
    check_unreadable_imports();
    for (const auto& shadowed : sources_.shadowed) {
      const Source& first = source(shadowed.first);
      add(shadowed.later, shadowed.later.line,
          DefinedTwice{std::string(kEntryWords[shadowed.kind]), shadowed.name, first.path, shadowed.first.line});
    }
  }

  void check_unknown_section(std::size_t s, const UnknownPlace& unknown) {
    const Source& doc = sources_.documents[s];
    std::vector<std::string_view> words(kSectionWords.begin(), kSectionWords.end());
    words.push_back("Meta");
    if (const auto like = text::closest_name(unknown.name, words)) {
      const std::size_t at = pending_.size();
      add(s, unknown.line, UnknownSectionHeader{unknown.name, std::string(*like), unknown.blocks, unknown.lines});
      if (pending_.size() == at) return;
      // What its blocks define is missing wherever it is named: those errors follow from this one.
      for (std::size_t n = unknown.line + 1; n <= doc.lines.size() && header_level(doc.line(n)) != 1; ++n) {
        if (header_level(doc.line(n)) != 2) continue;
        unread_blocks_.try_emplace(std::string(text::trim(doc.line(n).substr(2))), unknown.name, at);
      }
      return;
    }
    // A header written among the lines of a block (not after a blank line)
    // is most likely meant as a comment.
    const std::size_t block = header_above(doc, unknown.line, kAnyLevel);
    if (block == 0 || header_level(doc.line(block)) < 2 || text::is_blank(doc.line(unknown.line - 1))) {
      add(s, unknown.line, UnknownSectionHeader{unknown.name, std::nullopt, unknown.blocks, unknown.lines});
      return;
    }
    std::string kind = "block";
    if (const std::size_t section = header_above(doc, block, 1); section != 0) {
      const std::string_view word = text::trim(doc.line(section).substr(1));
      const auto known = std::find(kSectionWords.begin(), kSectionWords.end(), word);
      if (known != kSectionWords.end()) kind = std::string(kEntryWords[known - kSectionWords.begin()]);
    }
    const std::string_view block_header = doc.line(block);
    SwallowingHeader swallowing{
        unknown.name,  kind, std::string(text::trim(block_header.substr(header_level(block_header)))), 0, 0,
        unknown.blocks};
    // Everything up to the next section belongs to the unknown one.
    for (std::size_t n = unknown.line + 1; n <= doc.lines.size() && header_level(doc.line(n)) != 1; ++n) {
      if (text::is_blank(doc.line(n))) continue;
      if (swallowing.first == 0) swallowing.first = n;
      swallowing.last = n;
    }
    add(s, unknown.line, std::move(swallowing));
  }

  void check_unreadable_imports() {
    std::set<std::pair<std::size_t, std::size_t>> placed;
    for (const auto& unreadable : sources_.unreadable) {
      for (std::size_t s = 0; s < sources_.documents.size(); ++s) {
        const Source& doc = sources_.documents[s];
        bool found = false;
        for (std::size_t j = 0; j < doc.prelude.size() && !found; ++j) {
          const auto imports = text::parse_imports(std::span(&doc.prelude[j], 1));
          if (imports.empty()) continue;
          if (text::resolve_import_path(doc.base, imports.front().path) != unreadable.path) continue;
          if (!placed.emplace(s, j + 1).second) continue;
          add(s, j + 1,
              ImportUnreadable{imports.front().path, unreadable.reason,
                               suggest_file(imports.front().path, unreadable.path)});
          found = true;
        }
        if (found) break;
      }
    }
  }

  /// A file beside the one an import names whose name is close to it, written
  /// as the import would name it.
  static std::optional<std::string> suggest_file(std::string_view written, const std::filesystem::path& resolved) {
    if (text::has_scheme(written)) return std::nullopt;
    const std::filesystem::path folder = resolved.has_parent_path() ? resolved.parent_path() : ".";
    std::error_code error;
    std::vector<std::string> files;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error)) files.push_back(it->path().filename().string());
    }
    std::sort(files.begin(), files.end());
    const std::vector<std::string_view> candidates(files.begin(), files.end());
    const auto close = text::closest_name(resolved.filename().string(), candidates);
    if (!close) return std::nullopt;
    return (std::filesystem::path(written).parent_path() / *close).generic_string();
  }

  // Songs and everything they play.

  void check_songs() {
    const auto& songs = sections_.songs.entries;
    for (std::size_t i = 0; i < songs.size(); ++i) {
      if (!is_first(kSongs, i, songs[i].name)) continue;
      const song::Song& song = songs[i].value;
      const Origin at = origin(kSongs, i);
      const SongLines lines = song_lines(i);
      if (song.layers.empty()) add(at, at.line, SongWithoutLayer{songs[i].name});
      for (std::size_t k = 0; k < song.layers.size(); ++k) {
        const std::string& name = song.layers[k];
        const auto layer = find(kLayers, name);
        if (!layer) {
          add(at, nth(lines.layers, k, at.line), Unresolved{render::UnknownLayer{name}, suggest(kLayers, name)});
          continue;
        }
        check_song_layer(songs[i].name, song, *layer);
      }
      if (song.tempo_binding) check_param(song.tempo_binding->param, songs[i].name, song, at, lines.tempo);
      for (std::size_t k = 0; k < song.jumps.size(); ++k) {
        check_jump(song.jumps[k], songs[i].name, song, at, nth(lines.jumps, k, at.line));
      }
      for (std::size_t k = 0; k < song.jump_ats.size(); ++k) {
        const std::size_t line = nth(lines.jump_ats, k, at.line);
        const song::JumpAt& rule = song.jump_ats[k];
        if (const auto* marker = std::get_if<std::string>(&rule.at); marker && !song.beat_of(rule.at)) {
          std::vector<std::string_view> markers;
          for (const auto& m : song.markers) markers.push_back(m.name);
          add(at, line, MissingMarker{songs[i].name, *marker, suggest(*marker, markers)});
        }
        check_jump(rule.jump, songs[i].name, song, at, line);
      }
    }
  }

  void check_param(const std::string& param, const std::string& song_name, const song::Song& song, const Origin& at,
                   std::size_t line) {
    if (song.params.contains(param)) return;
    std::vector<std::string_view> declared;
    for (const auto& [name, value] : song.params) declared.push_back(name);
    add(at, line, UndeclaredParam{param, song_name, suggest(param, declared)});
  }

  void check_jump(const song::Jump& jump, const std::string& song_name, const song::Song& song, const Origin& at,
                  std::size_t line) {
    if (!find(kSongs, jump.target)) {
      add(at, line, Unresolved{render::UnknownSong{jump.target}, suggest(kSongs, jump.target)});
    }
    if (jump.via) {
      if (const auto motif = find(kMotifs, jump.via->motif)) {
        check_motif(*motif);
      } else {
        add(at, line, Unresolved{render::UnknownMotif{jump.via->motif}, suggest(kMotifs, jump.via->motif)});
      }
      play_sound(jump.via->sound, at, line);
    }
    if (jump.condition) {
      if (const auto* param = std::get_if<song::ParamSource>(&jump.condition->source)) {
        check_param(param->name, song_name, song, at, line);
      }
    }
  }

  /// A layer a song lists: its mix settings and effects apply, then its
  /// content is expanded.
  void check_song_layer(const std::string& song_name, const song::Song& song, std::size_t i) {
    const Layer& layer = sections_.layers.entries[i].value;
    const Origin at = origin(kLayers, i);
    if (layer.volume_binding && !song.params.contains(layer.volume_binding->param)) {
      check_param(layer.volume_binding->param, song_name, song, at, layer_lines(i).volume);
    }
    for (std::size_t k = 0; k < layer.effects.size(); ++k) {
      const song::Effect& effect = layer.effects[k];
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
    expand(i);
  }

  /// A layer being walked: the sound its notes play when a placement gave
  /// one, the next subtrack placement to follow, and its unknown sounds,
  /// each at the first line that plays it (reported once its placements
  /// are walked).
  struct Visit {
    std::size_t layer;
    std::optional<std::string> sound;
    std::size_t next_subtrack = 0;
    std::map<std::string_view, std::size_t> unknown_sounds;

    void unknown_at(std::string_view name, std::size_t line) {
      const auto [found, is_new] = unknown_sounds.try_emplace(name, line);
      if (!is_new) found->second = std::min(found->second, line);
    }
  };

  /// Walks a layer's content as the expansion does: its notes play their own
  /// sound unless a subtrack placement gave one; motif placements always play
  /// theirs; subtracks nest. The walk keeps its own stack, so a chain of
  /// subtracks as deep as the renderer takes does not exhaust the program's.
  void expand(std::size_t first) {
    std::vector<Visit> path;
    on_path_.resize(sections_.layers.entries.size(), false);
    const auto enter = [&](std::size_t i, std::optional<std::string> sound) {
      if (!expanded_.emplace(i, sound.value_or(std::string(1, '\0'))).second) return;
      path.push_back(Visit{i, std::move(sound), 0, {}});
      on_path_[i] = true;
      check_content(path.back());
    };
    enter(first, std::nullopt);
    while (!path.empty()) {
      const std::size_t i = path.back().layer;
      const Layer& layer = sections_.layers.entries[i].value;
      const Origin at = origin(kLayers, i);
      if (path.back().next_subtrack == layer.subtracks.size()) {
        for (const auto& [name, line] : path.back().unknown_sounds) play_sound(name, at, line);
        on_path_[i] = false;
        path.pop_back();
        continue;
      }
      const std::size_t k = path.back().next_subtrack++;
      const song::SubtrackInstance& placement = layer.subtracks[k];
      const auto line = [&] { return nth(layer_lines(i).subtracks, k, at.line); };
      if (placement.sound && !known_sound(*placement.sound)) path.back().unknown_at(*placement.sound, line());
      check_tuning(placement.tuning, at, line);
      const auto placed = find(kLayers, placement.layer);
      if (!placed) {
        add(at, line(), Unresolved{render::UnknownLayer{placement.layer}, suggest(kLayers, placement.layer)});
        continue;
      }
      if (on_path_[*placed]) {
        const auto on = std::find_if(path.begin(), path.end(), [&](const Visit& v) { return v.layer == *placed; });
        std::string chain;
        for (auto it = on; it != path.end(); ++it) chain += sections_.layers.entries[it->layer].name + " \u2192 ";
        chain += placement.layer;
        add(at, line(), SubtrackCycle{placement.layer, chain});
        continue;
      }
      enter(*placed, placement.sound ? placement.sound : path.back().sound);
    }
  }

  /// A layer's own notes and motif placements, checked when the walk enters it.
  void check_content(Visit& visit) {
    const std::size_t i = visit.layer;
    const Layer& layer = sections_.layers.entries[i].value;
    const Origin at = origin(kLayers, i);
    check_layer_once(i);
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
      for (std::size_t k = 0; k < layer.notes.size() && !unknown.empty(); ++k) {
        if (unknown.contains(layer.notes[k].sound)) {
          visit.unknown_at(layer.notes[k].sound, nth(layer_lines(i).sorted_notes, k, at.line));
        }
      }
    } else if (!layer.notes.empty()) {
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
      if (!known_sound(placement.sound)) visit.unknown_at(placement.sound, line());
      check_tuning(placement.tuning, at, line);
    }
  }

  /// What holds for a layer wherever it is placed: its tuning and its notes'
  /// times.
  void check_layer_once(std::size_t i) {
    if (!layers_checked_.insert(i).second) return;
    const Layer& layer = sections_.layers.entries[i].value;
    const Origin at = origin(kLayers, i);
    check_tuning(layer.tuning, at, [&] { return layer_lines(i).tuning; });
    for (std::size_t k = 0; k < layer.notes.size(); ++k) {
      const song::Note& note = layer.notes[k];
      const float duration = note.duration();
      const bool silent = !(duration > 0.0f);
      const bool early = note.start < 0.0f;
      const bool late = layer.loop && note.start >= layer.loop->length;
      if (!silent && !early && !late) continue;
      const std::size_t line = nth(layer_lines(i).sorted_notes, k, at.line);
      if (silent) add(at, line, NoteDurationNotPositive{duration});
      if (early) add(at, line, NoteBeforeStart{note.start});
      if (late) add(at, line, NoteAfterLoop{note.start, layer.loop->length});
    }
  }

  void check_motif(std::size_t i) {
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
  void check_sounds() {
    for (const std::size_t i : played_sounds_) {
      const song::Sound& sound = sections_.sounds.entries[i].value;
      const Origin at = origin(kSounds, i);
      std::optional<SoundLines> lines;
      const auto line_of = [&](auto pick) {
        if (!lines) lines = sound_lines(i);
        const std::size_t n = pick(*lines);
        return n == 0 ? at.line : n;
      };
      for (std::size_t k = 0; k < sound.harmonics.size(); ++k) {
        const song::Harmonic& harmonic = sound.harmonics[k];
        if (harmonic.duty > 0.0f || wave_exists(harmonic.wave)) continue;
        add(at, line_of([&](const SoundLines& l) { return nth(l.harmonics, k, 0); }),
            UnknownWaveName{harmonic.wave, suggest_wave(harmonic.wave)});
      }
      const auto modulation = [&](const song::Modulation& m, std::size_t SoundLines::*field) {
        const std::string wave = m.wave.empty() ? "sine" : m.wave;
        if (!(m.depth > 0.0f) || wave_exists(wave)) return;
        add(at, line_of([&](const SoundLines& l) { return l.*field; }), UnknownWaveName{wave, suggest_wave(wave)});
      };
      modulation(sound.vibrato, &SoundLines::vibrato);
      modulation(sound.tremolo, &SoundLines::tremolo);
      // Every zone, although a render opens only those its notes' pitches
      // choose: a file that cannot be played is a mistake either way.
      for (std::size_t k = 0; k < sound.samples.size(); ++k) {
        auto sample = render::load_sample(
            render::resolve_path(base_directory_, text::path_from_utf8(sound.samples[k].path)), samples_);
        if (sample) continue;
        add(at, line_of([&](const SoundLines& l) { return nth(l.samples, k, 0); }),
            Unresolved{std::move(sample.error()), std::nullopt});
      }
      if (!sound.voice.empty()) {
        add(at, line_of([](const SoundLines& l) { return l.voice; }),
            Unresolved{render::VoiceSoundUnsupported{sections_.sounds.entries[i].name}, std::nullopt});
      }
    }
  }

  std::optional<std::string> suggest_wave(std::string_view name) const {
    std::vector<std::string_view> candidates = names_[kWaves];
    candidates.insert(candidates.end(), song::kStandardWaves.begin(), song::kStandardWaves.end());
    return suggest(name, candidates);
  }

  // Entries of the input that nothing refers to.

  void check_unused() {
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

  void check_snapshots() {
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
  void check_subtitles() {
    for (std::size_t i = 0; i < sections_.subtitles.entries.size(); ++i) {
      const std::string& name = sections_.subtitles.entries[i].name;
      if (!is_first(kSubtitles, i, name) || find(kSongs, name)) continue;
      const Origin at = origin(kSubtitles, i);
      add(at, at.line, SubtitlesWithoutSong{name, suggest(kSongs, name)});
    }
  }

  /// A bare '@mute' reads as false, the opposite of what it looks like.
  void check_mutes() {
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

  Report report() {
    std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
      return std::tuple(!a.cause, a.source, a.line, a.order) < std::tuple(!b.cause, b.source, b.line, b.order);
    });
    Report report;
    for (auto& p : pending_) {
      (is_error(p.issue) ? report.errors : report.warnings) += 1;
      report.diagnostics.push_back(Diagnostic{sources_.documents[p.source].path, p.line, std::move(p.issue)});
    }
    return report;
  }

  const track::TrackSections& sections_;
  const std::optional<std::filesystem::path>& base_directory_;
  const Sources& sources_;
  /// Each sample file is opened and decoded once, as a layer render does.
  render::SampleCache samples_;
  std::array<std::unordered_map<std::string_view, std::size_t>, kKinds> first_;
  std::array<std::vector<std::string_view>, kKinds> names_;
  std::map<std::string, bool, std::less<>> instruments_;
  std::unordered_map<std::size_t, LayerLines> layer_lines_;
  std::set<std::pair<std::size_t, std::string>> expanded_;
  std::vector<bool> on_path_;  ///< the layers on the walk's path now
  std::unordered_set<std::size_t> layers_checked_;
  std::unordered_set<std::size_t> motifs_checked_;
  std::set<std::size_t> played_sounds_;
  std::set<std::tuple<std::size_t, std::size_t, std::string>> said_;
  std::vector<Pending> pending_;
  /// The blocks of misspelt sections by name: the section and its problem in `pending_`.
  std::map<std::string, std::pair<std::string, std::size_t>, std::less<>> unread_blocks_;
};

}  // namespace

std::expected<Report, text::ParseError> check_file(const std::filesystem::path& input) {
  auto loaded = load_with_sources(input);
  if (!loaded) return text::fail(std::move(loaded.error()));
  return Checker(loaded->first, loaded->second).run();
}

std::string format_line(const Diagnostic& diagnostic) {
  return fmt::format("{}:{}: {}: {}", diagnostic.path, diagnostic.line,
                     is_error(diagnostic.issue) ? "error" : "warning", message(diagnostic.issue));
}

std::string summary_line(const Report& report) {
  return fmt::format("{} {}, {} {}", report.errors, report.errors == 1 ? "error" : "errors", report.warnings,
                     report.warnings == 1 ? "warning" : "warnings");
}

}  // namespace melodrome::check
