#pragma once
/// The song an export plays and the parameter values it plays with, found in
/// the loaded document: `--song`, `--set` and `--snapshot` checked against
/// what the document declares.

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/melodrome/arguments.hpp"
#include "src/render/song_layers.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::app {

/// "unknown song '{}'[ (did you mean '{}'?)]"
struct UnknownSong {
  std::string name;
  std::optional<std::string> closest;
};
/// "song '{}' has no parameter '{}'[ (did you mean '{}'?)]"
struct UnknownParameter {
  std::string song;
  std::string name;
  std::optional<std::string> closest;
};
/// "unknown snapshot '{}'[ (did you mean '{}'?)]"
struct UnknownSnapshot {
  std::string name;
  std::optional<std::string> closest;
};

struct ValuesError : std::variant<UnknownSong, UnknownParameter, UnknownSnapshot> {
  using variant::variant;
};

std::string message(const ValuesError& error);

/// What the export plays: the song, and the parameter store it starts
/// with, when the command line set any value.
struct SongChoice {
  std::string song;
  std::optional<render::Parameters> held;
};

/// The song named by `request` (the document's first when none) and the
/// store its settings make, applied in the order given: a snapshot sets
/// every parameter it names, `--set` one the song declares.
std::expected<SongChoice, ValuesError> choose_song(const track::SongProgram& program, const Request& request);

}  // namespace melodrome::app
