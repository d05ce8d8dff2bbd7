#pragma once
/// What can stop a session: a song that cannot be played, a cycle of jumps,
/// or a document that names what it lacks; and what a running session
/// refuses: a command stamped before its position, a reload without the
/// song playing, a command naming what the document playing lacks.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/render/render_error.hpp"

namespace melodrome::live {

/// "song '{}': {}": a song entered could not be planned or rendered (the
/// song is empty for a stinger's motif).
struct PlayFailed {
  std::string song;
  render::RenderError error;
};
/// "more than 16 jumps at frame {} without time passing: {}" (the songs, joined by " -> ")
struct JumpCycle {
  std::uint64_t frame = 0;
  std::vector<std::string> songs;
};
/// "song '{}': jump to unknown song '{}'[ (did you mean '{}'?)]"
struct UnknownJumpTarget {
  std::string song;
  std::string target;
  std::optional<std::string> suggestion = std::nullopt;
};
/// "song '{}': unknown motif '{}' in a via[ (did you mean '{}'?)]"
struct UnknownViaMotif {
  std::string song;
  std::string motif;
  std::optional<std::string> suggestion = std::nullopt;
};
/// "song '{}': unknown sound '{}' in a via[ (did you mean '{}'?)]"
struct UnknownViaSound {
  std::string song;
  std::string sound;
  std::optional<std::string> suggestion = std::nullopt;
};
/// "song '{}': unknown layer '{}'[ (did you mean '{}'?)]"
struct UnknownSongLayer {
  std::string song;
  std::string layer;
  std::optional<std::string> suggestion = std::nullopt;
};
/// "unknown song '{}'[ (did you mean '{}'?)]"
struct UnknownStartSong {
  std::string song;
  std::optional<std::string> suggestion;
};
/// "song '{}' has no marker '{}'[ (did you mean '{}'?)]"
struct UnknownStartMarker {
  std::string song;
  std::string marker;
  std::optional<std::string> suggestion = std::nullopt;
};

/// "a command at frame {} comes before the session's position, frame {}"
struct CommandTooEarly {
  std::uint64_t frame = 0;
  std::uint64_t position = 0;
};
/// "the reloaded document has no song '{}'"
struct ReloadLacksSong {
  std::string song;
};
/// "'{}' refused: {} in the document playing": a command (as the script
/// writes it) naming what the document playing at its frame lacks.
struct CommandRefused {
  std::string command;
  std::string reason;
};

struct SessionError
    : std::variant<PlayFailed, JumpCycle, UnknownJumpTarget, UnknownViaMotif, UnknownViaSound, UnknownSongLayer,
                   UnknownStartSong, UnknownStartMarker, CommandTooEarly, ReloadLacksSong, CommandRefused> {
  using variant::variant;
};

std::string message(const SessionError& error);

}  // namespace melodrome::live
