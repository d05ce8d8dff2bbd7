/*
 * Checks, before a session starts, what a session beginning at `first` and driven by `commands`
 * needs. It first checks the songs the session names itself. Then, for each song reachable from
 * them, it checks the layers, the jump targets and each jump's via motif and via sound. The first
 * missing item ends the check with an error carrying a name suggestion. The other findings are
 * collected as warning strings and returned: jump-ats at markers the song lacks, songs that loop
 * back to themselves with nothing to stop them, and snapshot parameters no song declares.
 */
#include <fmt/format.h>

#include <set>

#include "src/text/result.hpp"
#include "src/text/suggest.hpp"
#include "src/live/session.hpp"
#include "src/live/session_script.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/sound_lookup.hpp"

namespace melodrome::live {

std::expected<std::vector<std::string>, SessionError> check_session(const track::SongProgram& program,
                                                                    const std::string& first,
                                                                    std::span<const TimedCommand> commands,
                                                                    bool person_stops,
                                                                    std::vector<std::string>* endless) {
  const track::TrackSections& sections = program.document.sections;
  const render::DocumentBank bank(sections);
  std::vector<std::string> warnings;
  // The songs named by the session itself must exist; the songs they lead to
  // are checked where their jumps name them.
  std::vector<std::string_view> named{first};
  for (const TimedCommand& command : commands) {
    if (const auto* jump = std::get_if<JumpCommand>(&command.command)) named.push_back(jump->song);
  }
  for (const std::string_view name : named) {
    if (!sections.songs.find(name)) {
      return text::fail(
          SessionError{UnknownStartSong{std::string(name), text::suggestion(name, names_of(sections.songs))}});
    }
  }
  const std::vector<std::string> reached = reachable_songs(sections, first, commands);
  for (const std::string& name : reached) {
    const song::Song* song = sections.songs.find(name);
    for (const std::string& layer : song->layers) {
      if (!bank.layer(layer)) {
        return text::fail(
            SessionError{UnknownSongLayer{name, layer, text::suggestion(layer, names_of(sections.layers))}});
      }
    }
    // Shared by plain jumps and jump-ats, so both get the same target, via-motif and via-sound
    // checks; it returns the first failure it meets.
    const auto check_jump = [&](const song::Jump& jump) -> std::expected<void, SessionError> {
      if (!sections.songs.find(jump.target)) {
        return text::fail(SessionError{
            UnknownJumpTarget{name, jump.target, text::suggestion(jump.target, names_of(sections.songs))}});
      }
      if (jump.via) {
        if (!bank.motif(jump.via->motif)) {
          return text::fail(SessionError{
              UnknownViaMotif{name, jump.via->motif, text::suggestion(jump.via->motif, names_of(sections.motifs))}});
        }
        if (!render::resolve_sound(bank, jump.via->sound)) {
          return text::fail(SessionError{
              UnknownViaSound{name, jump.via->sound, text::suggestion(jump.via->sound, sound_names(sections))}});
        }
      }
      return {};
    };
    for (const song::Jump& jump : song->jumps) {
      if (auto checked = check_jump(jump); !checked) return text::fail(checked.error());
    }
    for (const song::JumpAt& jump : song->jump_ats) {
      if (auto checked = check_jump(jump.jump); !checked) return text::fail(checked.error());
      // Only a marker position can be missing; a jump-at at a numeric beat never warns. A missing
      // marker is only a warning, because such a jump-at can never be taken.
      if (const auto* marker = std::get_if<std::string>(&jump.at); marker && !song->beat_of(jump.at)) {
        warnings.push_back(
            fmt::format("song '{}': jump-at at marker '{}', which the song lacks; it is never taken", name, *marker));
      }
    }
  }
  // Songs whose first unconditioned end-of-song jumps lead back to
  // themselves repeat for ever; only a stop command ends such a session.
  const bool stops = person_stops || std::any_of(commands.begin(), commands.end(), [](const TimedCommand& command) {
                       return std::holds_alternative<StopCommand>(command.command);
                     });
  // The target of a song's first jump without a condition, or null when every jump has one; a null
  // ends the chain, so such a song is never reported as endless.
  const auto fallback = [&](const std::string& name) -> const std::string* {
    const song::Song* song = sections.songs.find(name);
    for (const song::Jump& jump : song->jumps) {
      if (!jump.condition) return &jump.target;
    }
    return nullptr;
  };
  for (const std::string& name : reached) {
    // When a person or a stop command can end the session, no song counts as endless and the walk
    // is skipped.
    if (stops) break;
    const std::string* next = fallback(name);
    // The walk is bounded by reached.size() steps, so a loop that avoids `name` (A→B→C→B) ends
    // without spinning. Example: with A→B→A, starting from A, next is B, then one step gives A,
    // and A is reported.
    for (std::size_t steps = 0; next && *next != name && steps < reached.size(); ++steps) next = fallback(*next);
    if (next && *next == name) {
      if (endless) {
        endless->push_back(name);
      } else {
        warnings.push_back(fmt::format("song '{}' repeats for ever: end the session with a stop", name));
      }
    }
  }
  // Every snapshot is checked, reached or not, against the parameters of every song in the
  // program.
  for (const auto& entry : sections.snapshots.entries) {
    for (const auto& [param, value] : entry.value.values) {
      const bool declared = std::any_of(sections.songs.entries.begin(), sections.songs.entries.end(),
                                        [&](const auto& song) { return song.value.params.contains(param); });
      if (!declared) {
        warnings.push_back(fmt::format("snapshot '{}': no song declares parameter '{}'", entry.name, param));
      }
    }
  }
  return warnings;
}

}  // namespace melodrome::live
