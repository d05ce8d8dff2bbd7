/*
 * Turns each kind of session error into the one-line text a user sees, dispatching on the
 * variant's alternative with an overload set. Each case follows the format written beside its
 * struct in the header. Errors from a name lookup end with whatever did_you_mean makes of the
 * suggestion they carry.
 */
#include "src/live/session_error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/text/result.hpp"
#include "src/text/suggest.hpp"

namespace melodrome::live {

std::string message(const SessionError& error) {
  // The cast to the base variant lets std::visit work on SessionError, which only derives from
  // std::variant.
  return std::visit(
      text::Overloaded{
          [](const PlayFailed& e) {
            // A stinger's motif sets no song, so its render error is shown without the "song
            // '...'" prefix.
            return e.song.empty() ? render::message(e.error)
                                  : fmt::format("song '{}': {}", e.song, render::message(e.error));
          },
          [](const JumpCycle& e) {
            // The 16 is fixed text here and is not read from the limit that raised the error.
            // Example: frame 100 with songs a, b, a gives "... at frame 100 without time passing:
            // a -> b -> a".
            return fmt::format("more than 16 jumps at frame {} without time passing: {}", e.frame,
                               fmt::join(e.songs, " -> "));
          },
          [](const UnknownJumpTarget& e) {
            return fmt::format("song '{}': jump to unknown song '{}'{}", e.song, e.target,
                               text::did_you_mean(e.suggestion));
          },
          [](const UnknownViaMotif& e) {
            return fmt::format("song '{}': unknown motif '{}' in a via{}", e.song, e.motif,
                               text::did_you_mean(e.suggestion));
          },
          [](const UnknownViaSound& e) {
            return fmt::format("song '{}': unknown sound '{}' in a via{}", e.song, e.sound,
                               text::did_you_mean(e.suggestion));
          },
          [](const UnknownSongLayer& e) {
            return fmt::format("song '{}': unknown layer '{}'{}", e.song, e.layer, text::did_you_mean(e.suggestion));
          },
          [](const UnknownStartSong& e) {
            return fmt::format("unknown song '{}'{}", e.song, text::did_you_mean(e.suggestion));
          },
          [](const UnknownStartMarker& e) {
            return fmt::format("song '{}' has no marker '{}'{}", e.song, e.marker, text::did_you_mean(e.suggestion));
          },
          [](const CommandTooEarly& e) {
            return fmt::format("a command at frame {} comes before the session's position, frame {}", e.frame,
                               e.position);
          },
          [](const ReloadLacksSong& e) { return fmt::format("the reloaded document has no song '{}'", e.song); },
          [](const CommandRefused& e) {
            return fmt::format("'{}' refused: {} in the document playing", e.command, e.reason);
          },
      },
      static_cast<const SessionError::variant&>(error));
}

}  // namespace melodrome::live
