/*
 * Parses the lines of a sound block into a `song::Sound`. Each trimmed line is either an '@'
 * directive or a harmonic line. Directives are looked up by name in `kDirectives`, with `voice`
 * handled separately. Harmonic lines are read as a drawn wave ("wave" or "wave@<m>") or as a named
 * wave with an optional multiplier and duty. Every reader writes straight into the one shared
 * Sound, so a later line overwrites single-valued fields, while samples, harmonics and voice
 * overrides accumulate. `parse_sound` turns a line's error into a section error, and
 * `sound_directive_words` exposes the table's word counts to other callers.
 */
#include "src/track/sound_parser.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/text/text.hpp"
#include "src/track/clauses.hpp"
#include "src/track/curve_parser.hpp"
#include "src/track/parse_error.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

using text::TokenStream;
using Applied = Parsed<void>;

/// The short names writers use for two standard waveforms. Applied to wave
/// names written by hand, never to the drawn-wave form or the special names.
std::string_view alias(std::string_view name) {
  // Only exact names are mapped; a name written with '@' has its suffix cut off before this is
  // called.
  if (name == "square") return "soft_square";
  if (name == "tri") return "triangle";
  return name;
}

// The field is written only after a successful parse, so a failed number leaves the earlier value
// in place.
Applied read_number(float& field, TokenStream& tokens, std::string_view label, std::size_t line) {
  auto value = parse_next_float(tokens, label, line);
  if (!value) return fail(std::move(value.error()));
  field = *value;
  return {};
}

/// A duration in seconds and an optional curve keyword ("ease" without one).
/// The caller has made sure a duration token is there.
Parsed<song::EnvelopeStage> read_stage(TokenStream& tokens, std::size_t line) {
  auto duration = parse_next_float(tokens, "duration", line);
  if (!duration) return fail(std::move(duration.error()));
  // Without a keyword the curve is `ease`; if one token follows the duration, it must name a
  // curve.
  song::EnvelopeStage stage{*duration, song::Curve::ease()};
  if (const auto keyword = tokens.next()) {
    auto curve = parse_curve(*keyword, line);
    if (!curve) return fail(std::move(curve.error()));
    stage.curve = *curve;
  }
  return stage;
}

Applied read_stage_directive(song::EnvelopeStage& field, std::string_view keyword, TokenStream& tokens,
                             std::size_t line) {
  // Peeking first gives a message that names the keyword, rather than the generic one from
  // `parse_next_float`.
  if (!tokens.peek()) return line_error(line, fmt::format("{} needs a duration", keyword));
  auto stage = read_stage(tokens, line);
  if (!stage) return fail(std::move(stage.error()));
  field = *stage;
  return {};
}

Applied read_modulation(song::Modulation& field, std::string_view keyword, TokenStream& tokens, std::size_t line) {
  // Both tokens are taken before either is parsed, so a missing rate or depth produces one usage
  // message.
  const auto rate_token = tokens.next();
  const auto depth_token = tokens.next();
  if (!rate_token || !depth_token) return line_error(line, fmt::format("{} needs <rate> <depth>", keyword));
  auto rate = parse_float(*rate_token, keyword, line);
  if (!rate) return fail(std::move(rate.error()));
  auto depth = parse_float(*depth_token, keyword, line);
  if (!depth) return fail(std::move(depth.error()));
  song::Modulation modulation{{}, *rate, *depth};
  // The wave is optional and goes through `alias`, so "@vibrato 5 0.2 tri" stores "triangle".
  if (const auto wave = tokens.next()) modulation.wave = alias(*wave);
  field = std::move(modulation);
  return {};
}

// Reads one to four words and stops quietly when nothing follows the cutoff or the envelope
// amount, leaving the remaining fields as they were. For example, "@filter 800" sets only the
// cutoff.
Applied read_filter(song::Sound& sound, TokenStream& tokens, std::size_t line) {
  if (auto applied = read_number(sound.filter_cutoff, tokens, "filter cutoff", line); !applied) return applied;
  if (!tokens.peek()) return {};
  if (auto applied = read_number(sound.filter_env_amount, tokens, "filter env", line); !applied) return applied;
  if (!tokens.peek()) return {};
  auto stage = read_stage(tokens, line);
  if (!stage) return fail(std::move(stage.error()));
  sound.filter_envelope = *stage;
  return {};
}

Applied read_sample(song::Sound& sound, TokenStream& tokens, std::size_t line) {
  const auto first = tokens.next();
  // The first token must open a quoted path; `read_quoted` may take further tokens, so a file name
  // can contain spaces.
  if (!first || !first->starts_with('"')) {
    return line_error(line, "sample needs a quoted file: sample \"kick.wav\"");
  }
  auto path = read_quoted(*first, tokens, line);
  if (!path) return fail(std::move(path.error()));
  // A zone with no range keeps the default low and high of `SampleZone`.
  song::SampleZone zone{std::move(*path)};

  if (const auto token = tokens.next()) {
    std::string_view range;
    // The range may be written as a separate "@" token ("@ 36..60") or joined to it ("@36..60").
    if (*token == "@") {
      const auto next = tokens.next();
      if (!next) return line_error(line, "sample range needs '<low>..<high>' after '@'");
      range = *next;
    } else if (token->starts_with('@')) {
      range = token->substr(1);
    } else {
      return line_error(line, fmt::format("unexpected sample token '{}'", *token));
    }
    // The text is split at the first "..": "36..60" gives low 36 and high 60. Either side is then
    // parsed as a float.
    const std::size_t dots = range.find("..");
    if (dots == std::string_view::npos) return line_error(line, "sample range must be '<low>..<high>'");
    auto low = parse_float(range.substr(0, dots), "sample range low", line);
    if (!low) return fail(std::move(low.error()));
    auto high = parse_float(range.substr(dots + 2), "sample range high", line);
    if (!high) return fail(std::move(high.error()));
    zone.low = *low;
    zone.high = *high;
  }
  // Each sample line appends a zone, so several lines build up a multi-zone sound.
  sound.samples.push_back(std::move(zone));
  return {};
}

Applied read_voice(song::Sound& sound, TokenStream& tokens, std::size_t line) {
  const auto preset = tokens.next();
  if (!preset) return line_error(line, "voice needs a preset name");
  // A later voice line replaces the preset name but appends its overrides to those already read.
  sound.voice = std::string(*preset);
  while (const auto parameter = tokens.next()) {
    using Kind = song::VoiceOverride::Kind;
    Kind kind;
    if (*parameter == "formant-shift") {
      kind = Kind::FormantShift;
    } else if (*parameter == "tilt") {
      kind = Kind::Tilt;
    } else if (*parameter == "breathiness") {
      kind = Kind::Breathiness;
    } else if (*parameter == "vibrato") {
      kind = Kind::Vibrato;
    } else if (*parameter == "ensemble") {
      // The ensemble takes an integer count and adds no override; `continue` skips the float read
      // that the other parameters share.
      const auto count_token = tokens.next();
      if (!count_token) return line_error(line, "voice 'ensemble' needs a singer count");
      const auto count = read_count(*count_token);
      if (!count) return line_error(line, fmt::format("invalid ensemble count '{}'", *count_token));
      sound.ensemble = *count;
      continue;
    } else {
      return line_error(line, fmt::format("unknown voice parameter '{}'", *parameter));
    }
    // The parameter's own name is the label in any parse error.
    auto value = parse_next_float(tokens, *parameter, line);
    if (!value) return fail(std::move(value.error()));
    sound.voice_overrides.push_back({kind, *value});
  }
  return {};
}

using ReadDirective = Applied (*)(song::Sound&, std::string_view name, TokenStream&, std::size_t line);

/// One '@' directive: its name, the most words it reads after the name (none
/// when that depends on the words), and its reader.
struct Directive {
  std::string_view name;
  std::optional<std::size_t> words;
  ReadDirective read;
};

// The member pointer is a template argument, so each table entry is a plain function pointer with
// no capture.
template <float song::Sound::*field>
Applied number_directive(song::Sound& sound, std::string_view name, TokenStream& tokens, std::size_t line) {
  return read_number(sound.*field, tokens, name, line);
}

template <song::EnvelopeStage song::Sound::*field>
Applied stage_directive(song::Sound& sound, std::string_view name, TokenStream& tokens, std::size_t line) {
  return read_stage_directive(sound.*field, name, tokens, line);
}

template <song::Modulation song::Sound::*field>
Applied modulation_directive(song::Sound& sound, std::string_view name, TokenStream& tokens, std::size_t line) {
  return read_modulation(sound.*field, name, tokens, line);
}

Applied read_steps(song::Sound& sound, std::string_view, TokenStream& tokens, std::size_t line) {
  const auto token = next_value(tokens, "steps", line);
  if (!token) return fail(std::move(token.error()));
  // The count must fit 32 bits, checked by `read_count32`; anything else is reported with the
  // token as written.
  const auto count = read_count32(*token);
  if (!count) return line_error(line, fmt::format("invalid steps count '{}'", *token));
  sound.steps = *count;
  return {};
}

Applied read_slide(song::Sound& sound, std::string_view, TokenStream& tokens, std::size_t line) {
  // Slide needs both an amount and a time; the amount is stored before the time is read.
  if (auto applied = read_number(sound.slide_amount, tokens, "slide amount", line); !applied) return applied;
  return read_number(sound.slide_time, tokens, "slide time", line);
}

Applied read_arpeggio(song::Sound& sound, std::string_view, TokenStream& tokens, std::size_t line) {
  if (!tokens.peek()) return line_error(line, "arpeggio needs offsets");
  auto arpeggio = parse_arpeggio_clause(tokens, line);
  if (!arpeggio) return fail(std::move(arpeggio.error()));
  sound.arpeggio = std::move(*arpeggio);
  return {};
}

// The array size must equal the number of entries. `voice` is deliberately absent, so
// `sound_directive_words` gives no count for it. The word counts are upper bounds; for example,
// attack's 2 are a duration and an optional curve.
constexpr std::array<Directive, 17> kDirectives = {{
    {"volume", 1, number_directive<&song::Sound::volume>},
    {"sustain", 1, number_directive<&song::Sound::sustain>},
    {"noise", 1, number_directive<&song::Sound::noise>},
    {"distortion", 1, number_directive<&song::Sound::distortion>},
    {"detune", 1, number_directive<&song::Sound::detune>},
    {"vol-jitter", 1, number_directive<&song::Sound::vol_jitter>},
    {"duty_sweep", 1, number_directive<&song::Sound::duty_sweep>},
    {"steps", 1, read_steps},
    {"slide", 2, read_slide},
    {"attack", 2, stage_directive<&song::Sound::attack>},  // a duration and a curve
    {"decay", 2, stage_directive<&song::Sound::decay>},
    {"release", 2, stage_directive<&song::Sound::release>},
    {"vibrato", 3, modulation_directive<&song::Sound::vibrato>},  // rate, depth and wave
    {"tremolo", 3, modulation_directive<&song::Sound::tremolo>},
    {"filter", 4,
     [](song::Sound& sound, std::string_view, TokenStream& tokens, std::size_t line) {
       return read_filter(sound, tokens, line);
     }},  // cutoff, envelope amount, duration and curve
    {"sample", std::nullopt,
     [](song::Sound& sound, std::string_view, TokenStream& tokens, std::size_t line) {
       return read_sample(sound, tokens, line);
     }},
    {"arpeggio", std::nullopt, read_arpeggio},
}};

// A linear search that returns the first entry with the given name; with 17 entries, a map would
// gain nothing here.
const Directive* find_directive(std::string_view name) {
  for (const Directive& directive : kDirectives) {
    if (directive.name == name) return &directive;
  }
  return nullptr;
}

Applied read_directive(song::Sound& sound, std::string_view name, TokenStream& tokens, std::size_t line) {
  if (const Directive* directive = find_directive(name)) return directive->read(sound, name, tokens, line);
  // `voice` is checked after the table because its reader does not fit the table's signature.
  if (name == "voice") return read_voice(sound, tokens, line);
  return line_error(line, fmt::format("unknown sound directive '{}'", name));
}

/// "wave <name> <weight>" or "wave@<multiplier> <name> <weight>": a drawn wave
/// by its exact name, so no alias or special name applies.
Applied read_drawn_harmonic(song::Sound& sound, std::string_view first, TokenStream& tokens, std::size_t line) {
  float multiplier = 1.0f;
  if (first != "wave") {
    // `substr(5)` skips "wave@", so "wave@2" gives a multiplier of 2; the bare "wave" keeps 1.
    auto written = parse_float(first.substr(5), "multiplier", line);
    if (!written) return fail(std::move(written.error()));
    multiplier = *written;
  }
  const auto name = tokens.next();
  if (!name) return line_error(line, "wave needs <name> <weight>");
  auto weight = parse_next_float(tokens, "wave weight", line);
  if (!weight) return fail(std::move(weight.error()));
  // Drawn waves have no duty and record no written name, because their names are never aliased.
  sound.harmonics.push_back({std::string(*name), multiplier, *weight, 0.0f, {}});
  return {};
}

/// "<name>[@<multiplier>] <weight> [duty <width>]".
Applied read_named_harmonic(song::Sound& sound, std::string_view first, TokenStream& tokens, std::size_t line) {
  const auto weight_token = tokens.next();
  if (!weight_token) return line_error(line, fmt::format("missing weight for '{}'", first));
  auto weight = parse_float(*weight_token, first, line);
  if (!weight) return fail(std::move(weight.error()));

  std::string_view name = first;
  // `written` keeps the name as typed before '@', so it can be stored when aliasing or a shorthand
  // changes it.
  const std::string_view written = first.substr(0, first.find('@'));
  float multiplier = 1.0f;
  if (const std::size_t at = first.find('@'); at != std::string_view::npos) {
    name = first.substr(0, at);
    auto written = parse_float(first.substr(at + 1), "multiplier", line);
    if (!written) return fail(std::move(written.error()));
    multiplier = *written;
  } else if (name == "sub") {
    name = "triangle";
    multiplier = 0.5f;
  } else if (name == "fifth") {
    name = "sine";
    multiplier = 1.5f;
  } else if (name == "octave") {
    name = "sine";
    multiplier = 2.0f;
  }

  float duty = 0.0f;
  if (const auto keyword = tokens.next()) {
    if (*keyword != "duty") {
      return line_error(line, fmt::format("unexpected harmonic token '{}' (only 'duty <width>')", *keyword));
    }
    auto width = parse_next_float(tokens, "duty", line);
    if (!width) return fail(std::move(width.error()));
    // The negated range test also rejects NaN, which would pass a plain `<` or `>` check.
    if (!(*width >= 0.0f && *width <= 1.0f)) return line_error(line, "duty must be within 0..1");
    duty = *width;
  }
  const std::string_view wave = alias(name);
  sound.harmonics.push_back(
      {std::string(wave), multiplier, *weight, duty, written == wave ? std::string() : std::string(written)});
  return {};
}

/// One trimmed, non-empty line of a sound block.
Applied read_sound_line(song::Sound& sound, std::string_view text, std::size_t line) {
  // The caller passes only trimmed, non-empty lines, so `front()` has a character to read.
  if (text.front() == '@') {
    // The directive name runs from after '@' to the first space: "@volume 0.8" gives "volume" with
    // " 0.8" as its arguments.
    const std::size_t space = text::find_space_at(text, 1);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    TokenStream arguments(text.substr(end));
    return read_directive(sound, text.substr(1, end - 1), arguments, line);
  }
  TokenStream tokens(text);
  // A trimmed, non-empty line that does not start with '@' always holds at least one token, so the
  // dereference has a value.
  const std::string_view first = *tokens.next();
  if (first == "wave" || first.starts_with("wave@")) return read_drawn_harmonic(sound, first, tokens, line);
  return read_named_harmonic(sound, first, tokens, line);
}

}  // namespace

std::expected<song::Sound, text::ParseError> parse_sound(std::span<const std::string_view> lines) {
  song::Sound sound;
  const auto read = read_block_lines(
      lines, [&](std::string_view text, std::size_t line) { return read_sound_line(sound, text, line); });
  // `section_at` reports the block line on which `read_block_lines` stopped, together with that
  // line's error.
  if (!read) return fail(section_at(read.error().line, read.error().error));
  return sound;
}

// Returns nullopt both for unknown names and for directives whose word count depends on their
// words, such as `sample` and `arpeggio`.
std::optional<std::size_t> sound_directive_words(std::string_view name) {
  if (const Directive* directive = find_directive(name)) return directive->words;
  return std::nullopt;
}

}  // namespace melodrome::track
