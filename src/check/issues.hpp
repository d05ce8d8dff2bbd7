#pragma once
/// What the checker reports: one struct per kind of problem, each printed by
/// `message` as one fixed text. Problems that rendering would fail on reuse
/// the renderer's own text and add a hint.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/render/render_error.hpp"

namespace melodrome::check {

// Errors: rendering or playback would fail.

/// The renderer's text, then " (did you mean '{}'?)" when a defined name of
/// the same kind is close: "unknown sound 'kik' (did you mean 'kick'?)".
struct Unresolved {
  render::RenderError error;
  std::optional<std::string> suggestion;
};
/// The renderer's text, then " (its block is under '# {}', which is not
/// read)": a name defined in a misspelt section, whose header is the cause.
struct UnreadDefinition {
  render::RenderError error;
  std::string section;
};
/// "unknown wave '{}'", then " (did you mean '{}'?)" or, with nothing close,
/// " (the standard waves are sine, saw, triangle, hard_square, soft_square and hill)".
struct UnknownWaveName {
  std::string name;
  std::optional<std::string> suggestion;
};
/// "cyclic subtrack '{}' ({})": the placed layer, then the chain of
/// placements that leads back to it, as "a → b → a".
struct SubtrackCycle {
  std::string name;
  std::string chain;
};

/// A document the loader stops at: the loader's text without its line
/// prefixes, then " (did you mean '{}'?)" when the word it does not know is
/// close to one it does, or, for a jump whose clauses are out of order,
/// " (a jump's clauses go in the order skip, tempo, via, if)".
struct LoadFailed {
  std::string text;
  std::optional<std::string> suggestion;
  bool clause_order = false;
};

// Warnings: the document renders, but probably not as meant.

/// "unknown section '# {}'[ (did you mean '# {}'?)]: {} not read" with what it
/// hides: "its 2 blocks are", "its 1 line is", "its 2 blocks and 3 lines are",
/// or "it is empty and".
struct UnknownSectionHeader {
  std::string name;
  std::optional<std::string> suggestion;
  std::size_t blocks = 0;
  std::size_t lines = 0;
};
/// "'# {}' inside {} '{}' starts a new section, since track documents have no
/// comment lines: lines {}-{} after it are not read", then " (2 blocks among
/// them)" when blocks are swallowed too. A single line reads "line {} after
/// it is not read"; with nothing after it the text ends after "comment lines".
struct SwallowingHeader {
  std::string name;
  std::string block_kind;  ///< "layer", "song", ... or "block"
  std::string block;
  std::size_t first = 0;  ///< 0 when nothing is swallowed
  std::size_t last = 0;
  std::size_t blocks = 0;
};
/// "import '{}' cannot be read and is skipped: {}[ (did you mean '{}'?)]"
struct ImportUnreadable {
  std::string path;
  std::string reason;
  std::optional<std::string> suggestion;
};
/// "unknown tuning '{}'[ (did you mean '{}'?)]: the default tuning (twelve
/// equal steps) is used"
struct UnknownTuning {
  std::string name;
  std::optional<std::string> suggestion;
};
/// "note duration {} is not positive: the note makes no sound"
struct NoteDurationNotPositive {
  float duration = 0.0f;
};
/// "note starts at beat {}, before 0: it plays from beat 0"
struct NoteBeforeStart {
  float start = 0.0f;
};
/// "note starts at beat {}, at or after the layer's loop end at beat {}: it is
/// never heard"
struct NoteAfterLoop {
  float start = 0.0f;
  float loop_end = 0.0f;
};
/// "song '{}' has no layer: it renders silence"
struct SongWithoutLayer {
  std::string song;
};
/// "{} '{}' is never used"
struct Unused {
  std::string kind;
  std::string name;
};
/// "{} '{}' is defined again: the first definition, at {}:{}, is used and this
/// one is ignored"
struct DefinedTwice {
  std::string kind;
  std::string name;
  std::string first_path;
  std::size_t first_line = 0;
};
/// "song '{}' has no marker '{}'[ (did you mean '{}'?)]: this jump is never taken"
struct MissingMarker {
  std::string song;
  std::string marker;
  std::optional<std::string> suggestion;
};
/// "parameter '{}' is not declared by song '{}'", then " (did you mean '{}'?)"
/// or, with nothing close, ": add '@param {}' to the song"
struct UndeclaredParam {
  std::string param;
  std::string song;
  std::optional<std::string> suggestion;
};
/// "snapshot parameter '{}' is declared by no song[ (did you mean '{}'?)]"
struct UnknownSnapshotParam {
  std::string param;
  std::optional<std::string> suggestion;
};

/// "subtitle track '{}' names no song[ (did you mean '{}'?)]: it is never shown"
struct SubtitlesWithoutSong {
  std::string name;
  std::optional<std::string> suggestion;
};
/// "'@mute' without a value reads as '@mute false': layer '{}' plays"
struct MuteWithoutValue {
  std::string layer;
};

/// "layer '{}' ends with its last note: its {} tail is cut (end the layer
/// later with a silent note or '@loop', or use '@profile studio')", with the
/// effect's word: the exact profile stops every effect at the layer's end.
struct TailCut {
  std::string layer;
  std::string effect;  ///< "echo", "delay_sync" or "reverb"
};
/// "pulse duty {} is not 0.5: the wave adds an offset (DC) to the mix (use
/// '@profile studio', which takes it out)"
struct LopsidedPulse {
  float duty = 0.0f;
};

using Issue =
    std::variant<Unresolved, UnreadDefinition, LoadFailed, UnknownWaveName, SubtrackCycle, UnknownSectionHeader,
                 SwallowingHeader, ImportUnreadable, UnknownTuning, NoteDurationNotPositive, NoteBeforeStart,
                 NoteAfterLoop, SongWithoutLayer, Unused, DefinedTwice, MissingMarker, UndeclaredParam,
                 UnknownSnapshotParam, SubtitlesWithoutSong, MuteWithoutValue, TailCut, LopsidedPulse>;

/// True for the problems that make rendering or playback fail.
bool is_error(const Issue& issue);

std::string message(const Issue& issue);

}  // namespace melodrome::check
