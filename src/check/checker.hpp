#pragma once
/// The checker's walk over a loaded document. Its parts live in a file each:
/// the documents and their sections (check_documents.cpp), the songs and
/// everything they play (check_songs.cpp), the entries nothing uses and the
/// smaller blocks (check_entries.cpp); adding up and ordering what they find
/// in check.cpp.

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/text/suggest.hpp"
#include "src/song/sound.hpp"
#include "src/check/block_lines.hpp"
#include "src/check/check.hpp"
#include "src/check/sources.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/sample.hpp"
#include "src/song/profile.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::check {

using track::Layer;

class Checker {
 public:
  Checker(const track::SongProgram& program, const Sources& sources)
      : sections_(program.document.sections),
        base_directory_(program.base_directory),
        sources_(sources),
        profile_(program.profile),
        bank_(program.document.sections) {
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

  void add(std::size_t source, std::size_t line, Issue issue);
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

  void check_documents();
  void check_unknown_section(std::size_t s, const UnknownPlace& unknown);

  void check_unreadable_imports();

  /// A file beside the one an import names whose name is close to it, written
  /// as the import would name it.
  static std::optional<std::string> suggest_file(std::string_view written, const std::filesystem::path& resolved);

  // Songs and everything they play.

  void check_songs();
  void check_param(const std::string& param, const std::string& song_name, const song::Song& song, const Origin& at,
                   std::size_t line);

  void check_jump(const song::Jump& jump, const std::string& song_name, const song::Song& song, const Origin& at,
                  std::size_t line);
  void check_played_motif(const std::string& motif, const std::string& sound, const Origin& at, std::size_t line);

  /// A layer a song lists: its mix settings and effects apply, then its
  /// content is expanded.
  void check_song_layer(const std::string& song_name, const song::Song& song, std::size_t i);

  /// The exact profile cuts an echo or a reverb where the layer's last note
  /// ends: a warning at the first such effect of a layer with nothing after
  /// its last sounding note (a silent note, or a loop that ends later).
  void check_tail(std::size_t i);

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
  void expand(std::size_t first);

  /// A layer's own notes and motif placements, checked when the walk enters it.
  void check_content(Visit& visit);

  /// What holds for a layer wherever it is placed: its tuning and its notes'
  /// times.
  void check_layer_once(std::size_t i);
  void check_motif(std::size_t i);

  /// The waves of every sound that something plays.
  void check_sounds();
  std::optional<std::string> suggest_wave(std::string_view name) const;

  // Entries of the input that nothing refers to.

  void check_unused();
  void check_snapshots();

  /// A subtitle track is shown with the song of its name.
  void check_subtitles();

  /// A bare '@mute' reads as false, the opposite of what it looks like.
  void check_mutes();
  Report report();

  const track::TrackSections& sections_;
  const std::optional<std::filesystem::path>& base_directory_;
  const Sources& sources_;
  song::Profile profile_;  ///< the document's own
  render::DocumentBank bank_;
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

}  // namespace melodrome::check
