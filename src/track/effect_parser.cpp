/*
 * Turns the clause of a layer's effect directive into one `song::Effect`. `parse_effect` takes the
 * first token as the keyword. Filters and reverb go to helpers that peek at the next token to
 * choose a form; every other kind reads its numbers through one `Arguments` reader. Each argument
 * consumes one token in a fixed order, and the first failure is returned at once. Values are
 * clamped with `clamped`, `at_least` or `bit_count` before the effect is built, so out-of-range
 * numbers are corrected here and never reported.
 */
#include "src/track/effect_parser.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "src/text/text.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::track {

namespace {

/// Reads an effect's arguments in order, naming the effect in its messages.
class Arguments {
 public:
  // `tokens_` and `effect_` are references, so the stream and the named string must outlive the
  // reader; `parse_filter` keeps its `effect` string in the same scope for this reason.
  Arguments(text::TokenStream& tokens, std::string_view effect, std::size_t line)
      : tokens_(tokens), effect_(effect), line_(line) {}

  /// "effect '{}' missing {}" when the clause has ended.
  Parsed<float> required(std::string_view label) {
    // Each call consumes exactly one token, so the order of the calls is the order of the
    // arguments in the clause.
    const auto token = tokens_.next();
    if (!token) return line_error(line_, fmt::format("effect '{}' missing {}", effect_, label));
    return parse_float(*token, label, line_);
  }

  /// The default when the clause has ended; a present token must be a number.
  Parsed<float> optional(std::string_view label, float fallback) {
    const auto token = tokens_.next();
    // Only the end of the clause yields the fallback: a present token that is not a number is an
    // error and is never replaced by the default.
    if (!token) return fallback;
    return parse_float(*token, label, line_);
  }

 private:
  text::TokenStream& tokens_;
  std::string_view effect_;
  std::size_t line_;
};

/// "At least": a NaN also becomes the bound, so that a ratio or a frequency
/// that is not a number cannot spoil the whole layer.
float at_least(float value, float bound) { return std::fmax(value, bound); }

/// Clamped to 1..16 and truncated; a NaN gives 0, which processing reads as 1.
std::uint8_t bit_count(float value) {
  // For example, 7.9 stays 7.9 and 40 becomes 16.
  const float bits = clamped(value, 1.0f, 16.0f);
  // This check must come before the cast, because converting a NaN float to an integer is
  // undefined behaviour in C++.
  if (std::isnan(bits)) return 0;
  // The cast truncates toward zero, so 8.7 gives 8.
  return static_cast<std::uint8_t>(bits);
}

// Two forms: "lowpass 800" gives `Filter{800}`, and "lowpass param bright 8000 200" gives
// `ParamFilter{8000, 200, "bright"}`, with the maximum cutoff read before the minimum. Cutoffs are
// not clamped here.
template <class Filter, class ParamFilter>
Parsed<song::Effect> parse_filter(text::TokenStream& tokens, std::string_view keyword, std::size_t line) {
  // `peek` does not consume, so a plain cutoff token is still there for `args.required` below.
  if (tokens.peek() == "param") {
    tokens.next();
    const std::string effect = fmt::format("{} param", keyword);
    const auto name = tokens.next();
    // The name token is taken as written; any token is accepted, including a number.
    if (!name) return line_error(line, fmt::format("effect '{}' needs a parameter name", effect));
    Arguments args(tokens, effect, line);
    auto max_cutoff = args.required("max cutoff");
    if (!max_cutoff) return fail(std::move(max_cutoff.error()));
    auto min_cutoff = args.required("min cutoff");
    if (!min_cutoff) return fail(std::move(min_cutoff.error()));
    return ParamFilter{*max_cutoff, *min_cutoff, std::string(*name)};
  }
  Arguments args(tokens, keyword, line);
  auto cutoff = args.required("cutoff");
  if (!cutoff) return fail(std::move(cutoff.error()));
  return Filter{*cutoff};
}

// A first token that does not read as a number names a preset, and any later tokens are ignored.
// For example, "reverb hall" gives `NamedReverb{"hall"}`. An empty clause falls through and fails
// with "effect 'reverb' missing room_size".
Parsed<song::Effect> parse_reverb(text::TokenStream& tokens, std::size_t line) {
  const auto first = tokens.peek();
  if (first && !read_float(*first)) return song::NamedReverb{std::string(*first)};
  Arguments args(tokens, "reverb", line);
  auto room_size = args.required("room_size");
  if (!room_size) return fail(std::move(room_size.error()));
  auto decay = args.required("decay");
  if (!decay) return fail(std::move(decay.error()));
  auto mix = args.required("mix");
  if (!mix) return fail(std::move(mix.error()));
  // This default matches `ReverbPreset::predelay`, so a numeric reverb without a predelay behaves
  // like a preset without one.
  auto predelay = args.optional("reverb predelay", 0.01f);
  if (!predelay) return fail(std::move(predelay.error()));
  return song::Reverb{clamped(*room_size, 0.0f, 1.0f), clamped(*decay, 0.0f, 1.0f), clamped(*mix, 0.0f, 1.0f),
                      at_least(*predelay, 0.0f)};
}

}  // namespace

Parsed<song::Effect> parse_effect(std::string_view text, std::size_t line) {
  text::TokenStream tokens(text);
  // An empty or blank clause has no keyword.
  const auto keyword = tokens.next();
  if (!keyword) return line_error(line, "effect needs a type");

  // These kinds are handled before the shared reader exists because they must peek at the token
  // after the keyword.
  if (*keyword == "lowpass") return parse_filter<song::Lowpass, song::LowpassParam>(tokens, *keyword, line);
  if (*keyword == "highpass") return parse_filter<song::Highpass, song::HighpassParam>(tokens, *keyword, line);
  if (*keyword == "reverb") return parse_reverb(tokens, line);

  // The reader is built before the keyword is matched, which costs nothing for an unknown keyword:
  // nothing is read before the error at the end.
  Arguments args(tokens, *keyword, line);
  // Both kinds take three numbers in the same order; only the first label differs. Echo's values
  // are kept as given, while delay_sync's beats are raised to at least 0, so "delay_sync -1 0.4
  // 0.3" stores 0 beats.
  if (*keyword == "echo" || *keyword == "delay_sync") {
    auto first = args.required(*keyword == "echo" ? "delay" : "beats");
    if (!first) return fail(std::move(first.error()));
    auto feedback = args.required("feedback");
    if (!feedback) return fail(std::move(feedback.error()));
    auto mix = args.required("mix");
    if (!mix) return fail(std::move(mix.error()));
    if (*keyword == "echo") return song::Echo{*first, *feedback, *mix};
    return song::DelaySync{at_least(*first, 0.0f), *feedback, *mix};
  }
  if (*keyword == "tremolo") {
    auto rate = args.required("rate");
    if (!rate) return fail(std::move(rate.error()));
    auto depth = args.required("depth");
    if (!depth) return fail(std::move(depth.error()));
    return song::Tremolo{*rate, *depth};
  }
  if (*keyword == "bitcrusher") {
    auto bits = args.required("bits");
    if (!bits) return fail(std::move(bits.error()));
    return song::Bitcrusher{bit_count(*bits)};
  }
  if (*keyword == "compressor") {
    auto threshold = args.required("threshold");
    if (!threshold) return fail(std::move(threshold.error()));
    auto ratio = args.required("ratio");
    if (!ratio) return fail(std::move(ratio.error()));
    // The ratio is raised to at least 1, so 0.5 and NaN both become 1. The attack and release
    // default to 0.005 and 0.1 and are kept non-negative.
    auto attack = args.optional("compressor attack", 0.005f);
    if (!attack) return fail(std::move(attack.error()));
    auto release = args.optional("compressor release", 0.1f);
    if (!release) return fail(std::move(release.error()));
    return song::Compressor{clamped(*threshold, 0.0f, 1.0f), at_least(*ratio, 1.0f), at_least(*attack, 0.0f),
                            at_least(*release, 0.0f)};
  }
  if (*keyword == "eq") {
    auto low_db = args.required("low_db");
    if (!low_db) return fail(std::move(low_db.error()));
    auto high_db = args.required("high_db");
    if (!high_db) return fail(std::move(high_db.error()));
    auto low_freq = args.optional("eq low_freq", 300.0f);
    if (!low_freq) return fail(std::move(low_freq.error()));
    auto high_freq = args.optional("eq high_freq", 3000.0f);
    if (!high_freq) return fail(std::move(high_freq.error()));
    // The gains pass unclamped; only the two frequencies are raised to at least 1.
    return song::Eq{*low_db, *high_db, at_least(*low_freq, 1.0f), at_least(*high_freq, 1.0f)};
  }
  // Only the keyword has been consumed when this error is returned.
  return line_error(line, fmt::format("unknown effect '{}'", *keyword));
}

}  // namespace melodrome::track
