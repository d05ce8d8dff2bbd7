#pragma once
/// Session scripts: timed commands, one per line, `<time> <command>`, with
/// optional first lines `seed <n>`, `song <name>` and `start <marker|beat>`. The live player writes
/// its log in the same form.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/song/song.hpp"
#include "src/track/parse_error.hpp"
#include "src/track/track_sections.hpp"

namespace melodrome::live {

/// Where a command takes effect: at once, or at the next beat, bar line or
/// marker (any, or the next pass over the named one) at or after its frame.
struct Quantise {
  enum class Kind { Now, Beat, Bar, Marker };
  Kind kind = Kind::Now;
  std::string marker;  ///< empty: any marker

  friend bool operator==(const Quantise&, const Quantise&) = default;
};

/// `<x>s` or `<x>b`.
struct Duration {
  float amount = 0.0f;
  bool beats = false;

  friend bool operator==(const Duration&, const Duration&) = default;
};

struct SetCommand {
  std::string param;
  float value = 0.0f;
  std::optional<Duration> fade;
  friend bool operator==(const SetCommand&, const SetCommand&) = default;
};
struct SnapshotCommand {
  std::string name;
  std::optional<Duration> fade;
  friend bool operator==(const SnapshotCommand&, const SnapshotCommand&) = default;
};
struct StingerCommand {
  std::string motif;
  std::string sound;
  friend bool operator==(const StingerCommand&, const StingerCommand&) = default;
};
struct JumpCommand {
  std::string song;
  friend bool operator==(const JumpCommand&, const JumpCommand&) = default;
};
struct StopCommand {
  friend bool operator==(const StopCommand&, const StopCommand&) = default;
};
using Command = std::variant<SetCommand, SnapshotCommand, StingerCommand, JumpCommand, StopCommand>;

struct TimedCommand {
  std::uint64_t frame = 0;  ///< when it arrives
  Command command;
  Quantise at;

  friend bool operator==(const TimedCommand&, const TimedCommand&) = default;
};

struct Script {
  std::optional<std::uint32_t> seed;
  std::optional<std::string> song;
  std::optional<std::string> start;    ///< the first song's entry: a marker or a beat
  std::vector<TimedCommand> commands;  ///< by frame, in file order
  std::vector<std::size_t> lines{};    ///< each command's line in the script, for what is checked later
};

/// Reads a script; songs, snapshots, motifs and sounds are looked up in the
/// document's sections. A line that cannot be read fails as "line N: ...".
track::Parsed<Script> parse_script(std::string_view text, const track::TrackSections& sections);

/// One command as typed at the player's prompt, without a time: the frame
/// of the result is 0. Its errors name no line.
track::Parsed<TimedCommand> parse_command(std::string_view text, const track::TrackSections& sections);

/// The sounds a command or a via may name: the document's and the standard waves.
std::vector<std::string_view> sound_names(const track::TrackSections& sections);

/// The songs a session entering `first` can reach: `first`, the songs the
/// commands jump to, and every jump target of a song reached, each once;
/// names the document lacks are left out.
std::vector<std::string> reachable_songs(const track::TrackSections& sections, std::string_view first,
                                         std::span<const TimedCommand> commands);

/// Whether a command names only what the songs in `songs` hold: the
/// parameter a `set` changes, a parameter among those a `snapshot` sets, the
/// marker an `at marker <m>` waits for. A failure is "line N: ..." (with
/// `line` 0, as typed at a prompt, no line) and ends with the closest name.
track::Parsed<void> check_reach(const TimedCommand& timed, const track::TrackSections& sections,
                                std::span<const std::string> songs, std::size_t line);

/// `check_reach` for every command of a script whose session enters `first`.
track::Parsed<void> check_script_reach(const Script& script, const track::TrackSections& sections,
                                       std::string_view first);

/// A script as `parse_script` reads it back: the player's log.
std::string script_text(const Script& script);

/// `<n>` frames or `<x>s` seconds, floor(x * 44100) computed exactly from the
/// digits (0.7s is frame 30870); seconds past 2^64 frames read as the largest
/// frame count.
std::optional<std::uint64_t> parse_time(std::string_view text);

/// Where `--start`, a script's `start` line or a game enters its first
/// song: a beat when the text reads as a number, else a marker.
song::SongPosition start_position(std::string_view text);

/// A command as the script writes it (without its time), for the trace and
/// the player's log.
std::string command_text(const Command& command, const Quantise& at);

}  // namespace melodrome::live
