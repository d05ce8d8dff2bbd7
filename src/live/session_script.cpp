/*
 * Parses session scripts and prompt commands into TimedCommand values and writes them back in the
 * same form. parse_script walks the text line by line and accepts header lines only before the
 * first command. For each command line it reads a time, checks that the time is bounded and not
 * earlier than the one before, and hands the rest to parse_command_words. That function looks
 * names up in the document's sections and reads the trailing fade and at clauses. reachable_songs
 * and check_reach then test set, snapshot and marker names against the songs a session can reach
 * from its first song. script_text and command_text write what parse_script reads back, leaving
 * out an at clause equal to the command's default.
 */
#include "src/live/session_script.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <set>

#include "src/text/result.hpp"
#include "src/text/suggest.hpp"
#include "src/text/text.hpp"
#include "src/song/sound.hpp"
#include "src/song/frames.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/sound_lookup.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::live {

namespace {

using track::line_error;
using track::Parsed;

/// "unknown {kind} '{name}'", ending with the closest of `names`.
std::string unknown(std::string_view kind, std::string_view name, std::span<const std::string_view> names) {
  // Example: kind "song" and name "intor" give "unknown song 'intor'" followed by the hint for the
  // closest of `names`.
  return fmt::format("unknown {} '{}'{}", kind, name, text::did_you_mean(text::suggestion(name, names)));
}

/// A prompt's command has no line to name.
track::ParseError without_line(track::ParseError error) {
  if (const auto* line = std::get_if<track::Line>(&error); line && line->line == 0)
    return track::Document{line->message};
  return error;
}

/// Wide enough for 30 decimal digits times 44100.
__extension__ using Wide = unsigned __int128;

bool all_digits(std::string_view text) {
  // An empty string is refused, so it never reads as a count; signs, points and spaces also fail.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

/// `<x>s` or `<x>b`, x a number of the language that is not negative.
std::optional<Duration> read_duration(std::string_view text) {
  // At least one character must come before the unit letter, so "s" or "b" alone is refused.
  if (text.size() < 2 || (text.back() != 's' && text.back() != 'b')) return std::nullopt;
  const auto amount = track::read_float(text.substr(0, text.size() - 1));
  // !(x >= 0) also refuses NaN, which fails every comparison, and infinity is refused separately.
  // Example: "2s" gives {2, false}, "4b" gives {4, true}, and "-1s" gives nothing.
  if (!amount || !(*amount >= 0.0f) || std::isinf(*amount)) return std::nullopt;
  return Duration{*amount, text.back() == 'b'};
}

// fmt prints the float in its shortest form, so a parsed "2.50s" is written back as "2.5s".
std::string duration_text(const Duration& d) { return fmt::format("{}{}", d.amount, d.beats ? 'b' : 's'); }

/// The clauses after a command's own words: `fade <d>` where allowed, then `at <q>`.
struct Tail {
  // Absent when no fade clause was written.
  std::optional<Duration> fade;
  // Starts at the command's default kind and changes only through an explicit at clause.
  Quantise at;
};

// Consumes every remaining token. fade is accepted only when `fades` is true, only once and only
// before any at; at is accepted once. Anything else fails as unexpected, including a second fade
// or a fade after at. Example: "fade 2s at bar" sets both clauses, while "at bar fade 2s" fails on
// "fade".
Parsed<Tail> parse_tail(text::TokenStream& tokens, bool fades, Quantise::Kind default_at, std::size_t line) {
  Tail tail;
  tail.at.kind = default_at;
  bool has_at = false;
  while (const auto word = tokens.next()) {
    if (*word == "fade" && fades && !tail.fade && !has_at) {
      const auto value = tokens.next();
      if (!value) return line_error(line, "fade needs a duration");
      tail.fade = read_duration(*value);
      if (!tail.fade)
        return line_error(line, fmt::format("invalid duration '{}' (write seconds as 2s or beats as 4b)", *value));
    } else if (*word == "at" && !has_at) {
      has_at = true;
      const auto value = tokens.next();
      // An at with nothing after it is an error; the default is not kept.
      if (!value) return line_error(line, "at needs now, beat, bar or marker");
      if (*value == "now") {
        tail.at.kind = Quantise::Kind::Now;
      } else if (*value == "beat") {
        tail.at.kind = Quantise::Kind::Beat;
      } else if (*value == "bar") {
        tail.at.kind = Quantise::Kind::Bar;
      } else if (*value == "marker") {
        tail.at.kind = Quantise::Kind::Marker;
        // The name is optional, and an empty marker means any marker. The next token is always
        // taken as the name, so "at marker fade 2s" names a marker "fade" and then fails on "2s".
        if (const auto name = tokens.next()) tail.at.marker = std::string(*name);
      } else {
        // A near miss gets a suggestion; any other word gets the list of the four positions.
        constexpr std::array<std::string_view, 4> kPositions = {"now", "beat", "bar", "marker"};
        const auto close = text::suggestion(*value, kPositions);
        if (close) return line_error(line, fmt::format("unknown position '{}'{}", *value, text::did_you_mean(close)));
        return line_error(line, fmt::format("unknown position '{}' (now, beat, bar or marker)", *value));
      }
    } else {
      return line_error(line, fmt::format("unexpected '{}'", *word));
    }
  }
  return tail;
}

// Returns the next token, or fails with `what` as the whole message when the line has run out.
Parsed<std::string_view> need(text::TokenStream& tokens, std::string_view what, std::size_t line) {
  const auto word = tokens.next();
  if (!word) return line_error(line, std::string(what));
  return *word;
}

/// A command's words after its time: the command, its fade and its `at`.
Parsed<TimedCommand> parse_command_words(text::TokenStream& tokens, const track::TrackSections& sections,
                                         const render::DocumentBank& bank, std::size_t number) {
  // The first word picks the command. Its required arguments are checked against the document
  // before the tail is read, so a bad name is reported before a bad clause.
  const auto name = tokens.next();
  if (!name) return line_error(number, "a command must follow the time");
  TimedCommand timed;
  // Starts as a success so the single error check after the branches covers them all; each branch
  // overwrites it with its own tail.
  Parsed<Tail> tail = Tail{};
  if (*name == "set") {
    auto param = need(tokens, "set needs a parameter", number);
    if (!param) return text::fail(std::move(param.error()));
    auto value = track::parse_next_float(tokens, "set", number);
    if (!value) return text::fail(std::move(value.error()));
    // set and snapshot take a fade and default to now. stinger defaults to beat, jump to bar and
    // stop to now, and these three accept no fade.
    tail = parse_tail(tokens, true, Quantise::Kind::Now, number);
    if (tail) timed.command = SetCommand{std::string(*param), *value, tail->fade};
  } else if (*name == "snapshot") {
    auto snapshot = need(tokens, "snapshot needs a name", number);
    if (!snapshot) return text::fail(std::move(snapshot.error()));
    // Here the snapshot only has to exist in the document; check_reach later asks whether it
    // touches a reachable song's parameters.
    if (!sections.snapshots.find(*snapshot)) {
      return line_error(number, unknown("snapshot", *snapshot, names_of(sections.snapshots)));
    }
    tail = parse_tail(tokens, true, Quantise::Kind::Now, number);
    if (tail) timed.command = SnapshotCommand{std::string(*snapshot), tail->fade};
  } else if (*name == "stinger") {
    auto motif = need(tokens, "stinger needs a motif", number);
    if (!motif) return text::fail(std::move(motif.error()));
    if (!sections.motifs.find(*motif)) return line_error(number, unknown("motif", *motif, names_of(sections.motifs)));
    auto sound = need(tokens, "stinger needs a sound", number);
    if (!sound) return text::fail(std::move(sound.error()));
    // The suggestion list comes from sound_names, which adds the standard waves to the document's
    // sounds.
    if (!render::resolve_sound(bank, *sound))
      return line_error(number, unknown("sound", *sound, sound_names(sections)));
    tail = parse_tail(tokens, false, Quantise::Kind::Beat, number);
    if (tail) timed.command = StingerCommand{std::string(*motif), std::string(*sound)};
  } else if (*name == "jump") {
    auto song = need(tokens, "jump needs a song", number);
    if (!song) return text::fail(std::move(song.error()));
    if (!sections.songs.find(*song)) return line_error(number, unknown("song", *song, names_of(sections.songs)));
    tail = parse_tail(tokens, false, Quantise::Kind::Bar, number);
    if (tail) timed.command = JumpCommand{std::string(*song)};
  } else if (*name == "stop") {
    tail = parse_tail(tokens, false, Quantise::Kind::Now, number);
    if (tail) timed.command = StopCommand{};
  } else {
    return line_error(number, fmt::format("unknown command '{}'", *name));
  }
  // Catches a failed tail from any branch; timed.command was set only when the tail parsed.
  if (!tail) return text::fail(std::move(tail.error()));
  // The frame stays 0 here: parse_script fills it in, and parse_command leaves it at 0.
  timed.at = tail->at;
  return timed;
}

}  // namespace

// A bare run of digits is a frame count; anything else must end in 's' and is read as seconds.
std::optional<std::uint64_t> parse_time(std::string_view text) {
  if (all_digits(text)) return track::read_count(text);
  if (text.size() < 2 || text.back() != 's') return std::nullopt;
  const std::string_view number = text.substr(0, text.size() - 1);
  const std::size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  // Refuses "s", ".s" and digits mixed with other characters, including a second point as in
  // "1.5.5s". "5.s" and ".5s" are both accepted, with the missing side reading as zero.
  if ((whole.empty() && fraction.empty()) || (!whole.empty() && !all_digits(whole)) ||
      (!fraction.empty() && !all_digits(fraction)) ||
      (point != std::string_view::npos && fraction.empty() && whole.empty())) {
    return std::nullopt;
  }
  const auto seconds = whole.empty() ? std::optional<std::uint64_t>(0) : track::read_count(whole);
  constexpr std::uint64_t kLatest = std::numeric_limits<std::uint64_t>::max();
  if (!seconds) return std::nullopt;
  // Seconds that alone overflow the frame count saturate to the largest value instead of failing.
  if (*seconds > kLatest / song::kSampleRate) return kLatest;
  // The fraction's digits times 44100, floored, in integers; digits past
  // the 30th are left out (they move the product by less than 10^-25 frames).
  const std::string_view digits = fraction.substr(0, 30);
  // The fraction is kept exact as numerator over a power of ten. Example: "1.25s" gives numerator
  // 25 and denominator 100, so part is 25 * 44100 / 100 = 11025, and the result is 44100 + 11025 =
  // 55125.
  Wide numerator = 0;
  Wide denominator = 1;
  for (const char c : digits) {
    numerator = numerator * 10 + static_cast<unsigned>(c - '0');
    denominator *= 10;
  }
  const auto part = static_cast<std::uint64_t>(numerator * song::kSampleRate / denominator);
  const std::uint64_t whole_frames = *seconds * song::kSampleRate;
  // part is less than one second's frames, so only the sum can overflow, and the sum saturates
  // too.
  if (whole_frames > kLatest - part) return kLatest;
  return whole_frames + part;
}

Parsed<Script> parse_script(std::string_view text, const track::TrackSections& sections) {
  // Built once per script and shared by every line's sound lookups.
  const render::DocumentBank bank(sections);
  Script script;
  // Times must not decrease, but equal times are allowed, so several commands can share a frame
  // and keep file order.
  std::uint64_t previous = 0;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // Everything from the first '#' on is a comment, so a name can never contain '#'.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = text::trim(line);
    if (line.empty()) continue;
    text::TokenStream tokens(line);
    const std::string_view first = *tokens.next();
    // Header lines count only before the first command. Afterwards "seed" and the others reach the
    // time parser and fail as unknown commands. A repeated header overwrites the earlier value.
    if (script.commands.empty() && (first == "seed" || first == "song" || first == "start")) {
      auto value = need(tokens, fmt::format("{} needs a value", first), number);
      if (!value) return text::fail(std::move(value.error()));
      if (const auto extra = tokens.next()) return line_error(number, fmt::format("unexpected '{}'", *extra));
      if (first == "seed") {
        // The seed must fit in 32 bits.
        const auto seed = track::read_count32(*value);
        if (!seed) return track::invalid_number("seed", *value, number);
        script.seed = *seed;
      } else if (first == "start") {
        script.start = std::string(*value);
      } else {
        // song must exist in the document; start is stored as plain text and is read only later,
        // through start_position.
        if (!sections.songs.find(*value)) {
          return line_error(number, unknown("song", *value, names_of(sections.songs)));
        }
        script.song = std::string(*value);
      }
      continue;
    }
    const auto frame = parse_time(first);
    if (!frame) {
      // A word that does not begin like a number is reported as a command, so "jump x" without a
      // time reads "unknown command 'jump'". A word like "1.5x" is reported as an invalid time.
      if (!first.empty() && (first[0] < '0' || first[0] > '9') && first[0] != '.') {
        return line_error(number, fmt::format("unknown command '{}'", first));
      }
      return line_error(number, fmt::format("invalid time '{}' (a frame count or seconds such as 1.5s)", first));
    }
    if (*frame > render::kMaxLayerFrames) {
      return line_error(number, fmt::format("time '{}' is past {} frames, the most a WAV file can hold", first,
                                            render::kMaxLayerFrames));
    }
    if (*frame < previous) {
      return line_error(number, fmt::format("time '{}' is earlier than the previous line", first));
    }
    previous = *frame;
    auto timed = parse_command_words(tokens, sections, bank, number);
    if (!timed) return text::fail(std::move(timed.error()));
    // The time is attached after the words parse, since parse_command_words never sees it.
    timed->frame = *frame;
    script.commands.push_back(std::move(*timed));
    // lines runs parallel to commands so that check_script_reach can name each command's line.
    script.lines.push_back(number);
  }
  return script;
}

Parsed<TimedCommand> parse_command(std::string_view text, const track::TrackSections& sections) {
  const render::DocumentBank bank(sections);
  text::TokenStream tokens(text::trim(text));
  auto timed = parse_command_words(tokens, sections, bank, 0);
  if (!timed) return text::fail(without_line(std::move(timed.error())));
  return timed;
}

std::vector<std::string_view> sound_names(const track::TrackSections& sections) {
  // As the checker suggests them.
  std::vector<std::string_view> sounds = names_of(sections.sounds);
  // The list holds the document's sounds first, then the standard waves.
  sounds.insert(sounds.end(), song::kStandardWaves.begin(), song::kStandardWaves.end());
  return sounds;
}

std::vector<std::string> reachable_songs(const track::TrackSections& sections, std::string_view first,
                                         std::span<const TimedCommand> commands) {
  // The queue starts with the first song and every command's jump target, then grows breadth-first
  // with each reached song's jumps and jump-ats.
  std::vector<std::string> queue{std::string(first)};
  for (const TimedCommand& command : commands) {
    if (const auto* jump = std::get_if<JumpCommand>(&command.command)) queue.push_back(jump->song);
  }
  std::vector<std::string> reached;
  std::set<std::string, std::less<>> seen;
  for (std::size_t n = 0; n < queue.size(); ++n) {
    const song::Song* song = sections.songs.find(queue[n]);
    // Names the document lacks are skipped without being marked seen, and a repeated name is
    // skipped, so cycles end. Example: first "a", with a jumping to b and b jumping to a, gives
    // [a, b].
    if (!song || !seen.insert(queue[n]).second) continue;
    reached.push_back(queue[n]);
    for (const song::Jump& jump : song->jumps) queue.push_back(jump.target);
    for (const song::JumpAt& jump : song->jump_ats) queue.push_back(jump.jump.target);
  }
  return reached;
}

track::Parsed<void> check_reach(const TimedCommand& timed, const track::TrackSections& sections,
                                std::span<const std::string> songs, std::size_t line) {
  // Parameters and markers of all reachable songs are pooled; duplicates are kept, which changes
  // no membership test.
  std::vector<std::string_view> params;
  std::vector<std::string_view> markers;
  for (const std::string& name : songs) {
    const song::Song* song = sections.songs.find(name);
    if (!song) continue;
    for (const auto& [param, value] : song->params) params.push_back(param);
    for (const song::Marker& marker : song->markers) markers.push_back(marker.name);
  }
  const auto declared = [&](std::string_view param) {
    return std::find(params.begin(), params.end(), param) != params.end();
  };
  const auto failed = [&](std::string message) {
    return text::fail(without_line(track::Line{line, std::move(message)}));
  };
  if (const auto* set = std::get_if<SetCommand>(&timed.command); set && !declared(set->param)) {
    return failed(fmt::format("parameter '{}' is declared by no song the session can reach{}", set->param,
                              text::did_you_mean(text::suggestion(set->param, params))));
  }
  if (const auto* snapshot = std::get_if<SnapshotCommand>(&timed.command)) {
    // A snapshot may also set what other sessions' songs declare; only one
    // that changes nothing here is refused.
    const auto* entry = sections.snapshots.find(snapshot->name);
    // A snapshot with no values passes, as does one the document lacks. The check refuses a
    // snapshot only when none of its parameters is declared by a reachable song.
    if (entry && !entry->values.empty() &&
        std::none_of(entry->values.begin(), entry->values.end(), [&](const auto& v) { return declared(v.first); })) {
      return failed(
          fmt::format("snapshot '{}' sets no parameter a song the session can reach declares", snapshot->name));
    }
  }
  // A bare "at marker" waits for any marker and is not checked.
  if (timed.at.kind == Quantise::Kind::Marker && !timed.at.marker.empty() &&
      std::find(markers.begin(), markers.end(), timed.at.marker) == markers.end()) {
    return failed(fmt::format("marker '{}' is in no song the session can reach{}", timed.at.marker,
                              text::did_you_mean(text::suggestion(timed.at.marker, markers))));
  }
  return {};
}

track::Parsed<void> check_script_reach(const Script& script, const track::TrackSections& sections,
                                       std::string_view first) {
  const std::vector<std::string> songs = reachable_songs(sections, first, script.commands);
  for (std::size_t i = 0; i < script.commands.size(); ++i) {
    // A command with no recorded line gets 0, so its error carries no line.
    const std::size_t line = i < script.lines.size() ? script.lines[i] : 0;
    if (auto checked = check_reach(script.commands[i], sections, songs, line); !checked) return checked;
  }
  return {};
}

std::string script_text(const Script& script) {
  std::string text;
  // Headers come first, in the order seed, song, start, because parse_script accepts them only
  // before commands.
  if (script.seed) text += fmt::format("seed {}\n", *script.seed);
  if (script.song) text += fmt::format("song {}\n", *script.song);
  if (script.start) text += fmt::format("start {}\n", *script.start);
  for (const TimedCommand& timed : script.commands) {
    // Times are always written as frame counts, so a time given in seconds comes back as frames.
    text += fmt::format("{} {}\n", timed.frame, command_text(timed.command, timed.at));
  }
  return text;
}

std::string command_text(const Command& command, const Quantise& at) {
  // The fade follows the arguments directly, matching parse_tail's rule that fade comes before at.
  const auto fade = [](const std::optional<Duration>& d) { return d ? " fade " + duration_text(*d) : std::string(); };
  std::string text =
      std::visit(text::Overloaded{
                     [&](const SetCommand& c) { return fmt::format("set {} {}{}", c.param, c.value, fade(c.fade)); },
                     [&](const SnapshotCommand& c) { return fmt::format("snapshot {}{}", c.name, fade(c.fade)); },
                     [](const StingerCommand& c) { return fmt::format("stinger {} {}", c.motif, c.sound); },
                     [](const JumpCommand& c) { return fmt::format("jump {}", c.song); },
                     [](const StopCommand&) { return std::string("stop"); },
                 },
                 command);
  // These defaults must match the ones parse_command_words passes to parse_tail, or the written
  // text would read back with a different at.
  const Quantise::Kind usual = std::holds_alternative<JumpCommand>(command)      ? Quantise::Kind::Bar
                               : std::holds_alternative<StingerCommand>(command) ? Quantise::Kind::Beat
                                                                                 : Quantise::Kind::Now;
  if (at.kind == usual && at.marker.empty()) return text;
  switch (at.kind) {
    case Quantise::Kind::Now:
      return text + " at now";
    case Quantise::Kind::Beat:
      return text + " at beat";
    case Quantise::Kind::Bar:
      return text + " at bar";
    case Quantise::Kind::Marker:
      // An empty marker writes a bare "at marker", which reads back as any marker.
      return at.marker.empty() ? text + " at marker" : text + " at marker " + at.marker;
  }
  return text;
}

song::SongPosition start_position(std::string_view text) {
  // Text that reads as a float is always taken as a beat, so a marker named "4" cannot be chosen
  // this way.
  if (const auto beat = track::read_float(text)) return *beat;
  return std::string(text);
}

}  // namespace melodrome::live
