#include "app/melodrome/song_values.hpp"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "src/check/suggest.hpp"
#include "src/text/result.hpp"

namespace melodrome::app {

namespace {

/// " (did you mean '{}'?)" when there is a close name, else nothing.
std::string hint(const std::optional<std::string>& closest) {
  return closest ? fmt::format(" (did you mean '{}'?)", *closest) : std::string();
}

/// The name among `names` closest to `name`, if one is close enough.
std::optional<std::string> closest_of(std::string_view name, const std::vector<std::string_view>& names) {
  const auto found = check::closest_name(name, names);
  if (!found) return std::nullopt;
  return std::string(*found);
}

/// The names of a section's entries, in document order.
template <class T>
std::vector<std::string_view> names_of(const text::SectionList<T>& list) {
  std::vector<std::string_view> names;
  for (const auto& entry : list.entries) names.push_back(entry.name);
  return names;
}

}  // namespace

std::string message(const ValuesError& error) {
  return std::visit(
      text::Overloaded{
          [](const UnknownSong& e) { return fmt::format("unknown song '{}'{}", e.name, hint(e.closest)); },
          [](const UnknownParameter& e) {
            return fmt::format("song '{}' has no parameter '{}'{}", e.song, e.name, hint(e.closest));
          },
          [](const UnknownSnapshot& e) { return fmt::format("unknown snapshot '{}'{}", e.name, hint(e.closest)); },
      },
      error);
}

std::expected<SongChoice, ValuesError> choose_song(const track::SongProgram& program, const Request& request) {
  const track::TrackSections& sections = program.document.sections;
  SongChoice choice{request.song.value_or(program.entry), std::nullopt};
  const song::Song* song = sections.songs.find(choice.song);
  if (!song) {
    return std::unexpected(ValuesError{UnknownSong{choice.song, closest_of(choice.song, names_of(sections.songs))}});
  }
  if (request.settings.empty()) return choice;
  render::Parameters& held = choice.held.emplace();
  for (const Setting& setting : request.settings) {
    if (setting.value) {
      if (!song->params.contains(setting.name)) {
        std::vector<std::string_view> names;
        for (const auto& [name, value] : song->params) names.push_back(name);
        return std::unexpected(
            ValuesError{UnknownParameter{choice.song, setting.name, closest_of(setting.name, names)}});
      }
      held[setting.name] = *setting.value;
      continue;
    }
    const track::Snapshot* snapshot = sections.snapshots.find(setting.name);
    if (!snapshot) {
      return std::unexpected(
          ValuesError{UnknownSnapshot{setting.name, closest_of(setting.name, names_of(sections.snapshots))}});
    }
    for (const auto& [name, value] : snapshot->values) held[name] = value;
  }
  return choice;
}

}  // namespace melodrome::app
