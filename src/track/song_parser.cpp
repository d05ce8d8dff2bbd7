/*
 * Parses a song block line by line: each non-blank line must be an '@' directive, '@layer' lines
 * append a layer name directly, and every other keyword is turned by parse_song_directive into a
 * SongDirective that apply writes into the Song. The first error ends the parse and carries the
 * 1-based line number. Tempo, length, signature, seed and volume take the value of their last
 * directive, while layers, markers, jumps, jump-ats and stingers accumulate in file order. Markers
 * must have unique names and are sorted by beat once all lines are read.
 */
#include "src/track/song_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "src/song/float_order.hpp"
#include "src/track/clauses.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

using text::TokenStream;

/// The multiplication sign U+00D7 in UTF-8.
constexpr std::string_view kTimesSign = "\xC3\x97";

// A token that reads as a number is a beat, any other is kept as a marker name: "16" is beat 16.0,
// "chorus" a name.
song::SongPosition read_position(std::string_view text) {
  if (const auto beat = read_float(text)) return *beat;
  return std::string(text);
}

// "@tempo 120" gives ratio 1, "@tempo 120 90" gives 90 / 120 = 0.75, and "@tempo param <name> ..."
// gives a binding instead of a fixed tempo.
Parsed<SongDirective> parse_tempo(std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  const auto first = tokens.next();
  if (!first) return line_error(line, "@tempo needs a value or 'param <name>'");
  if (*first == "param") {
    auto binding = parse_param_binding(tokens, "tempo", line);
    if (!binding) return fail(std::move(binding.error()));
    return song::TempoBinding{std::move(binding->param), binding->scale};
  }
  const auto bpm = parse_float(*first, "tempo", line);
  if (!bpm) return fail(bpm.error());
  song::SongTempo tempo{*bpm, 1.0f};
  // A ratio against a tempo of 0 or less means nothing, so the end tempo is not read.
  if (*bpm > 0.0f) {
    if (const auto end_token = tokens.next()) {
      const auto end_bpm = parse_float(*end_token, "end tempo", line);
      if (!end_bpm) return fail(end_bpm.error());
      tempo.ratio = *end_bpm / *bpm;
    }
  }
  return TempoDirective{tempo};
}

// The token count is checked before any value is parsed, so "@signature 3 x y" reports the extra
// token rather than the bad unit.
Parsed<SongDirective> parse_signature(std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  const auto beats_token = tokens.next();
  if (!beats_token) return line_error(line, "@signature needs <beats_per_bar> [beat_unit]");
  const auto unit_token = tokens.next();
  if (tokens.next()) return line_error(line, "@signature takes only <beats_per_bar> [beat_unit]");
  const auto beats = parse_positive(*beats_token, "beats_per_bar", line);
  if (!beats) return fail(beats.error());
  // Beat unit 4 unless given: "@signature 3" is 3/4, "@signature 6 8" is 6/8.
  song::Signature signature{*beats, 4};
  if (unit_token) {
    const auto unit = parse_positive(*unit_token, "beat_unit", line);
    if (!unit) return fail(unit.error());
    signature.beat_unit = *unit;
  }
  return signature;
}

Parsed<SongDirective> parse_marker(std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  const auto beat_token = tokens.next();
  if (!beat_token) return line_error(line, "@marker needs a beat");
  const auto beat = parse_float(*beat_token, "marker beat", line);
  if (!beat) return fail(beat.error());
  const auto name = tokens.next();
  if (!name) return line_error(line, "@marker needs a name");
  // read_position tries a number first, so a marker named "8" could never be targeted by name.
  if (read_float(*name)) {
    return line_error(line, fmt::format("marker name '{}' is a number, which a jump target could not tell "
                                        "apart from a beat",
                                        *name));
  }
  return song::Marker{std::string(*name), *beat};
}

Parsed<SongDirective> parse_param(std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  const auto name = tokens.next();
  if (!name) return line_error(line, "@param needs a name");
  const auto value_token = tokens.next();
  if (tokens.next()) return line_error(line, "@param takes only <name> [default]");
  // A parameter declared without a value defaults to 0.
  ParamDirective param{std::string(*name), 0.0f};
  if (value_token) {
    const auto value = parse_float(*value_token, "param default", line);
    if (!value) return fail(value.error());
    param.value = *value;
  }
  return param;
}

/// Only a binding, read as the tempo's and a layer's are: a fixed volume for
/// a whole song is its layers' to set.
Parsed<SongDirective> parse_song_volume(std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  const auto first = tokens.next();
  // A fixed value such as "@volume 0.5" is refused here; only the 'param' form is read.
  if (!first || *first != "param") return line_error(line, "a song's @volume needs 'param <name> [scale]'");
  auto binding = parse_param_binding(tokens, "volume", line);
  if (!binding) return fail(std::move(binding.error()));
  return song::VolumeBinding{std::move(binding->param), binding->scale};
}

Parsed<SongDirective> parse_stinger(std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  const auto motif = tokens.next();
  if (!motif) return line_error(line, "@stinger needs a motif name");
  const auto sound = tokens.next();
  if (!sound) return line_error(line, "@stinger needs a sound name");
  // Exactly two tokens: the motif to play and the sound to play it with.
  if (tokens.next()) return line_error(line, "@stinger takes only <motif> <sound>");
  return song::Stinger{std::string(*motif), std::string(*sound)};
}

Parsed<SongDirective> parse_jump(std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  const auto target = tokens.next();
  if (!target) return line_error(line, "@jump needs a target");
  // The target is the first token; everything after it is read as the jump's optional clauses.
  auto jump = parse_jump_clauses(tokens, line, "jump", *target);
  if (!jump) return fail(std::move(jump.error()));
  return std::move(*jump);
}

Parsed<SongDirective> parse_jump_at(std::string_view argument, std::size_t line) {
  TokenStream tokens(argument);
  const auto position = tokens.next();
  if (!position) return line_error(line, "@jump-at needs a beat or marker name");
  const auto target = tokens.next();
  if (!target) return line_error(line, "@jump-at needs a target");
  auto jump = parse_jump_clauses(tokens, line, "jump-at", *target);
  if (!jump) return fail(std::move(jump.error()));
  // The position comes first and may be a beat or a marker name, the target second, then the same
  // clauses as '@jump'.
  return song::JumpAt{read_position(*position), std::move(*jump)};
}

// Exact token match only, so a lone '=' is not a comparison.
std::optional<song::Comparison> read_comparison(std::string_view text) {
  using enum song::Comparison;
  if (text == "<") return Less;
  if (text == "<=") return LessOrEqual;
  if (text == ">") return Greater;
  if (text == ">=") return GreaterOrEqual;
  if (text == "==") return Equal;
  if (text == "!=") return NotEqual;
  return std::nullopt;
}

Parsed<song::JumpCondition> parse_condition(TokenStream& tokens, std::size_t line) {
  const auto source_token = tokens.next();
  if (!source_token) return line_error(line, "condition needs a source");
  song::JumpCondition condition;
  // "plays" and "random" are reserved words; any other word names a parameter, so a parameter
  // called "plays" cannot be tested here.
  if (*source_token == "plays") {
    condition.source = song::PlaysSource{};
  } else if (*source_token == "random") {
    condition.source = song::RandomSource{};
  } else {
    condition.source = song::ParamSource{std::string(*source_token)};
  }

  const auto comparison_token = tokens.next();
  if (!comparison_token) return line_error(line, "condition needs a comparison");
  const auto comparison = read_comparison(*comparison_token);
  if (!comparison) return line_error(line, fmt::format("unknown comparison '{}'", *comparison_token));
  condition.comparison = *comparison;

  const auto value_token = next_value(tokens, "condition", line);
  if (!value_token) return fail(std::move(value_token.error()));
  // A plays count must be a whole number and is stored as a float: "plays >= 3" keeps 3.0, while
  // "plays >= 2.5" fails.
  if (std::holds_alternative<song::PlaysSource>(condition.source)) {
    const auto plays = read_count32(*value_token);
    if (!plays) {
      return line_error(line, fmt::format("plays condition needs a whole number, got '{}'", *value_token));
    }
    condition.value = static_cast<float>(*plays);
  } else {
    const auto value = parse_float(*value_token, "condition value", line);
    if (!value) return fail(value.error());
    condition.value = *value;
  }

  // The condition must end the line, so nothing may follow its value.
  if (tokens.next()) return line_error(line, "extra tokens after condition");
  return condition;
}

/// Applies one directive to the song being built. `marker_names` holds the
/// names of the markers so far.
Parsed<std::monostate> apply(song::Song& song, SongDirective&& directive, std::unordered_set<std::string>& marker_names,
                             std::size_t line) {
  using Applied = Parsed<std::monostate>;
  // Each directive kind has its own branch; a kind with no branch here would not compile, so a new
  // SongDirective alternative needs one.
  return std::visit(text::Overloaded{
                        [&](TempoDirective&& d) -> Applied {
                          song.tempo = d.tempo;
                          // A fixed tempo clears any earlier binding, while a binding leaves the
                          // fixed tempo in place.
                          song.tempo_binding.reset();
                          return {};
                        },
                        [&](song::TempoBinding&& d) -> Applied {
                          song.tempo_binding = std::move(d);
                          return {};
                        },
                        [&](LengthDirective&& d) -> Applied {
                          song.length = d.beats;
                          return {};
                        },
                        [&](song::Signature&& d) -> Applied {
                          song.signature = d;
                          return {};
                        },
                        [&](SeedDirective&& d) -> Applied {
                          song.seed = d.seed;
                          return {};
                        },
                        [&](song::Marker&& d) -> Applied {
                          // marker_names lives for the whole song, so a name reused anywhere in it
                          // fails on its second definition.
                          if (!marker_names.insert(d.name).second) {
                            return line_error(line, fmt::format("marker '{}' is defined twice in this song", d.name));
                          }
                          song.markers.push_back(std::move(d));
                          return {};
                        },
                        [&](ParamDirective&& d) -> Applied {
                          // A parameter declared twice keeps its later default.
                          song.params.insert_or_assign(std::move(d.name), d.value);
                          return {};
                        },
                        [&](song::Jump&& d) -> Applied {
                          song.jumps.push_back(std::move(d));
                          return {};
                        },
                        [&](song::JumpAt&& d) -> Applied {
                          song.jump_ats.push_back(std::move(d));
                          return {};
                        },
                        [&](song::VolumeBinding&& d) -> Applied {
                          song.volume_binding = std::move(d);
                          return {};
                        },
                        [&](song::Stinger&& d) -> Applied {
                          song.stingers.push_back(std::move(d));
                          return {};
                        },
                    },
                    std::move(directive));
}

Parsed<song::Song> parse_song_lines(std::span<const std::string_view> lines) {
  song::Song song;
  std::unordered_set<std::string> marker_names;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Blank lines are skipped yet still counted, so reported line numbers match the text.
    const std::size_t line = i + 1;
    const std::string_view text = text::trim(lines[i]);
    if (text.empty()) continue;

    std::string_view keyword = text;
    std::string_view argument;
    // Without whitespace the whole line is the keyword and the argument stays empty.
    if (const auto split = text::split_once_whitespace(text)) {
      keyword = split->first;
      argument = text::trim(split->second);
    }
    if (!keyword.starts_with('@')) {
      return line_error(line, fmt::format("expected an '@' directive, got '{}'", keyword));
    }
    keyword.remove_prefix(1);
    // Handled before parse_song_directive, which has no 'layer' case; the trimmed rest of the
    // line, spaces and all, becomes the layer name.
    if (keyword == "layer") {
      song.layers.emplace_back(argument);
      continue;
    }

    auto directive = parse_song_directive(keyword, argument, line);
    if (!directive) return fail(std::move(directive.error()));
    auto applied = apply(song, std::move(*directive), marker_names, line);
    if (!applied) return fail(std::move(applied.error()));
  }
  // Stable, so markers on the same beat keep the order they were written in.
  std::stable_sort(song.markers.begin(), song.markers.end(),
                   [](const song::Marker& a, const song::Marker& b) { return song::total_order_less(a.beat, b.beat); });
  return song;
}

}  // namespace

Parsed<SongDirective> parse_song_directive(std::string_view keyword, std::string_view argument, std::size_t line) {
  if (keyword == "tempo") return parse_tempo(argument, line);
  if (keyword == "signature") return parse_signature(argument, line);
  // The whole argument must be one count: "@seed 42" gives 42, "@seed 4 2" fails.
  if (keyword == "seed") {
    const auto seed = read_count32(argument);
    if (!seed) return line_error(line, fmt::format("invalid seed '{}'", argument));
    return SeedDirective{*seed};
  }
  if (keyword == "length") {
    const auto beats = parse_float(argument, "length", line);
    if (!beats) return fail(beats.error());
    return LengthDirective{*beats};
  }
  if (keyword == "marker") return parse_marker(argument, line);
  if (keyword == "param") return parse_param(argument, line);
  if (keyword == "jump") return parse_jump(argument, line);
  if (keyword == "jump-at") return parse_jump_at(argument, line);
  if (keyword == "volume") return parse_song_volume(argument, line);
  if (keyword == "stinger") return parse_stinger(argument, line);
  // Named apart from other unknown keywords so the message can point to where '@import' belongs.
  if (keyword == "import") return line_error(line, "'@import' belongs in the document header, not inside a song");
  return line_error(line, fmt::format("unknown global directive '{}'", keyword));
}

// Clauses are read in a fixed order: an optional skip, then 'tempo', then 'via', then 'if'; "@jump
// chorus 2 tempo *1.5 if plays < 3" gives skip 2, a carried tempo factor of 1.5 and a condition.
Parsed<song::Jump> parse_jump_clauses(TokenStream& tokens, std::size_t line, std::string_view label,
                                      std::string_view target) {
  song::Jump jump;
  jump.target = std::string(target);

  auto next_is = [&](std::string_view word) {
    const auto token = tokens.peek();
    return token && *token == word;
  };

  // Any first token other than the three clause words is taken as the skip and must parse as a
  // number.
  if (const auto skip_token = tokens.peek();
      skip_token && *skip_token != "tempo" && *skip_token != "via" && *skip_token != "if") {
    tokens.next();
    const auto skip = parse_float(*skip_token, fmt::format("{} skip", label), line);
    if (!skip) return fail(skip.error());
    jump.skip = *skip;
  }

  if (next_is("tempo")) {
    tokens.next();
    const auto value = tokens.next();
    if (!value) return line_error(line, fmt::format("{} 'tempo' needs a value", label));
    std::string_view factor = *value;
    // "*1.5" or the times sign before 1.5 scales the tempo carried over, while a bare "140" sets
    // an absolute tempo.
    const bool carried = factor.starts_with(kTimesSign) || factor.starts_with('*');
    if (carried) {
      factor.remove_prefix(factor.starts_with('*') ? 1 : kTimesSign.size());
      const auto carry = parse_float(factor, "jump tempo carry factor", line);
      if (!carry) return fail(carry.error());
      jump.tempo = song::CarryTempo{*carry};
    } else {
      const auto bpm = parse_float(*value, "jump tempo", line);
      if (!bpm) return fail(bpm.error());
      jump.tempo = song::AbsoluteTempo{*bpm};
    }
  }

  if (next_is("via")) {
    tokens.next();
    const auto motif = tokens.next();
    if (!motif) return line_error(line, fmt::format("{} 'via' needs a motif name", label));
    const auto keyword = tokens.next();
    if (!keyword) return line_error(line, fmt::format("{} 'via' needs 'sound <name>'", label));
    if (*keyword != "sound") return line_error(line, fmt::format("expected 'sound', got '{}'", *keyword));
    const auto sound = tokens.next();
    if (!sound) return line_error(line, fmt::format("{} 'via sound' needs a sound name", label));
    jump.via = song::JumpTransition{std::string(*motif), std::string(*sound)};
  }

  // After the optional clauses only 'if' may follow, so clauses out of order, such as 'via' before
  // 'tempo', fail here.
  if (const auto token = tokens.peek(); token && *token != "if") {
    return line_error(line, fmt::format("expected 'if', got '{}'", *token));
  }
  // Consumes the 'if' when present; with no tokens left the condition is left unset.
  if (tokens.next()) {
    auto condition = parse_condition(tokens, line);
    if (!condition) return fail(std::move(condition.error()));
    jump.condition = std::move(*condition);
  }
  return jump;
}

std::expected<song::Song, text::ParseError> parse_song(std::span<const std::string_view> lines) {
  auto song = parse_song_lines(lines);
  // The line-numbered error from the loop is passed through whole_error before it leaves the
  // parser.
  if (!song) return fail(whole_error(song.error()));
  return std::move(*song);
}

}  // namespace melodrome::track
