/*
 * Works out which song an export plays and builds its parameter store from --set and --snapshot,
 * checking each name against the loaded document. message turns each failure into one line with a
 * did-you-mean clause for the closest declared name.
 */
#include "app/melodrome/song_values.hpp"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "src/text/section_list.hpp"
#include "src/text/suggest.hpp"
#include "src/text/result.hpp"

namespace melodrome::app {

std::string message(const ValuesError& error) {
  return std::visit(text::Overloaded{
                        [](const UnknownSong& e) {
                          return fmt::format("unknown song '{}'{}", e.name, text::did_you_mean(e.closest));
                        },
                        [](const UnknownParameter& e) {
                          return fmt::format("song '{}' has no parameter '{}'{}", e.song, e.name,
                                             text::did_you_mean(e.closest));
                        },
                        [](const UnknownSnapshot& e) {
                          return fmt::format("unknown snapshot '{}'{}", e.name, text::did_you_mean(e.closest));
                        },
                    },
                    error);
}

std::expected<SongChoice, ValuesError> choose_song(const track::SongProgram& program, const Request& request) {
  const track::TrackSections& sections = program.document.sections;
  // The program's entry song is used when no --song was given.
  SongChoice choice{request.song.value_or(program.entry), std::nullopt};
  const song::Song* song = sections.songs.find(choice.song);
  if (!song) {
    return std::unexpected(
        ValuesError{UnknownSong{choice.song, text::suggestion(choice.song, text::names_of(sections.songs))}});
  }
  // With no settings, held stays empty and the song keeps its own defaults.
  if (request.settings.empty()) return choice;
  render::Parameters& held = choice.held.emplace();
  for (const Setting& setting : request.settings) {
    if (setting.value) {
      // --set must name a parameter the song declares; suggestions come from that song's parameter
      // names.
      if (!song->params.contains(setting.name)) {
        std::vector<std::string_view> names;
        for (const auto& [name, value] : song->params) names.push_back(name);
        return std::unexpected(
            ValuesError{UnknownParameter{choice.song, setting.name, text::suggestion(setting.name, names)}});
      }
      held[setting.name] = *setting.value;
      continue;
    }
    const track::Snapshot* snapshot = sections.snapshots.find(setting.name);
    if (!snapshot) {
      return std::unexpected(ValuesError{
          UnknownSnapshot{setting.name, text::suggestion(setting.name, text::names_of(sections.snapshots))}});
    }
    // Snapshot values are copied in whole, and later settings overwrite earlier ones: '--snapshot
    // s --set p=1' ends with p at 1 whatever s holds.
    for (const auto& [name, value] : snapshot->values) held[name] = value;
  }
  return choice;
}

}  // namespace melodrome::app
