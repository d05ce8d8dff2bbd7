/*
 * Turns a parsed track document, or a single named block, back into text that parses to the same
 * values. write_document writes the prelude, then Meta, then each known section kind in a fixed
 * order, then unknown sections with their nested instances. Each entry goes through block_text,
 * which picks the write_body overload for the value's type. Lines gathers whole lines, Words
 * builds one space-separated line, and DocumentLines puts blank lines between sections. Most
 * values are written only when they differ bit for bit, via same(), from what the grammar gives
 * when they are left out, and floats go through float_text's shortest round-trip text.
 */
#include "src/writer/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "src/text/result.hpp"
#include "src/song/float_order.hpp"

namespace melodrome::writer {

namespace {

using song::Curve;
using song::WavePoint;

/// Bit for bit, except that every NaN of one sign is the same.
bool same(float a, float b) {
  // Under this rule 0.0f and -0.0f differ, unlike with ==, so a written -0 keeps its sign. Two
  // NaNs match whenever their signs agree, whatever their payload bits.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Any curve other than the three named ones is written as "ease".
std::string_view curve_word(Curve curve) {
  if (curve == Curve::linear()) return "linear";
  if (curve == Curve::ease_in_only()) return "ease-in";
  if (curve == Curve::ease_out_only()) return "ease-out";
  return "ease";
}

/// Collects the lines of a block or a document.
class Lines {
 public:
  /// One line as given.
  void raw(std::string_view line) {
    text_.append(line);
    text_ += '\n';
  }
  /// A body line that would read as a header when written as it is gets a
  /// leading space, which every grammar of such lines trims.
  void body(std::string_view line) {
    // For example the tag "#drums" is written as " #drums".
    if (line.starts_with('#')) text_ += ' ';
    raw(line);
  }
  /// "{hashes} {name}"
  void header(std::size_t level, std::string_view name) {
    // An empty name writes the hashes alone.
    text_.append(level, '#');
    if (!name.empty()) {
      text_ += ' ';
      text_.append(name);
    }
    text_ += '\n';
  }
  void blank() { text_ += '\n'; }
  // Rvalue-qualified: it is called as std::move(out).take() and moves the text out of the
  // collector.
  std::string take() && { return std::move(text_); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

/// Builds one line from words separated by single spaces.
class Words {
 public:
  explicit Words(std::string_view first) : text_(first) {}
  Words& add(std::string_view word) {
    text_ += ' ';
    text_.append(word);
    return *this;
  }
  Words& add(float value) { return add(float_text(value)); }
  Words& add(std::uint64_t value) { return add(std::string_view(std::to_string(value))); }
  /// A curve keyword where the grammar reads "ease" when none is written.
  Words& curve(Curve curve) {
    // Nothing is written for ease, so "0 1" and "0 1 ease" read back the same.
    if (curve != Curve::ease()) add(curve_word(curve));
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

/// "<x> <y> [curve], ..." as point lists are read.
std::string points_text(std::span<const WavePoint> points) {
  std::string text;
  for (const WavePoint& point : points) {
    // Points are joined with ", ". For example (0, 0, linear) then (1, 2, ease) gives "0 0 linear,
    // 1 2".
    if (!text.empty()) text += ", ";
    text += Words(float_text(point.x)).add(point.y).curve(point.curve).text();
  }
  return text;
}

/// A quoted text as note texts and sample paths are read: the parser joins the
/// words up to the one that ends with a double quote, so wrapping the text it
/// gave in quotes reads back the same.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out += '"';
  return out;
}

/// The arpeggio clause after `arpeggio`: offsets, then `rate <r>`.
void add_arpeggio(Words& words, const song::Arpeggio& arpeggio) {
  words.add("arpeggio");
  for (float offset : arpeggio.offsets) words.add(offset);
  // "rate" is always written, even at 0, once the clause is written.
  words.add("rate").add(arpeggio.rate);
}

// Because same() compares bits, a rate of -0 counts as a present arpeggio and is written.
bool has_arpeggio(const song::Arpeggio& arpeggio) { return !arpeggio.offsets.empty() || !same(arpeggio.rate, 0.0f); }

// ----- notes (layers and motifs) -------------------------------------------

/// The two points a `glide <steps> [curve]` option makes, when `points` are
/// exactly those.
bool is_glide(std::span<const WavePoint> points) {
  // The curve that goes with the option is carried by the first point (see write_note). For
  // example `glide 2 ease-in` gives (0, 0, ease-in) and (1, 2, linear). A last y of 0 or -0 is
  // excluded.
  return points.size() == 2 && same(points[0].x, 0.0f) && same(points[0].y, 0.0f) && same(points[1].x, 1.0f) &&
         points[1].curve == Curve::linear() && !(points[1].y == 0.0f);
}

/// The two points a `vol-ramp <factor> [curve]` option makes.
bool is_volume_ramp(std::span<const WavePoint> points) {
  // Same shape as a glide, but starting at y 1, and a last y of 1 is excluded.
  return points.size() == 2 && same(points[0].x, 0.0f) && same(points[0].y, 1.0f) && same(points[1].x, 1.0f) &&
         points[1].curve == Curve::linear() && points[1].y != 1.0f;
}

/// A note line (`sound` empty in a motif) and its indented curve lines. The
/// line's duration is the one the pitch points were spread over, so that
/// reading the line and then its points makes the same legs.
void write_note(Lines& out, const song::Note& note, bool with_sound) {
  const std::span<const WavePoint> points = note.written_pitch.points();
  const bool moves = !points.empty();
  // With pitch points the duration is the beats they span; otherwise it is the last segment's
  // length.
  const float duration = moves ? note.written_pitch.beats() : note.last_segment.length;
  Words line(with_sound ? note.sound : float_text(note.start));
  if (with_sound) line.add(note.start);
  line.add(note.pitch).add(duration);
  // The text mark becomes a leading single quote inside the double quotes, so a marked empty text
  // writes "'" in double quotes.
  if (note.text_mark || !note.text.empty()) line.add(quoted_text((note.text_mark ? "'" : "") + note.text));
  const bool glide = moves && is_glide(points);
  // A glide goes inline; any other pitch points are written as an indented "pitch" line below.
  if (glide) line.add("glide").add(points[1].y).curve(points[0].curve);
  if (!same(note.volume, 1.0f)) line.add("volume").add(note.volume);
  const bool ramp = is_volume_ramp(note.volume_curve);
  if (ramp) line.add("vol-ramp").add(note.volume_curve[1].y).curve(note.volume_curve[0].curve);
  if (has_arpeggio(note.arpeggio)) add_arpeggio(line, note.arpeggio);
  if (note.pitch_repeat != 0) line.add("repeat").add(std::uint64_t{note.pitch_repeat});
  out.raw(line.text());
  // Indented curve lines follow their note line directly, so they attach to that note.
  if (moves && !glide) out.raw("  pitch " + points_text(points));
  if (!note.volume_curve.empty() && !ramp) out.raw("  volume " + points_text(note.volume_curve));
}

void write_override(Lines& out, const song::NoteOverride& o) {
  Words line("  note");
  // Options are written in a fixed order, with pitch-curve last.
  line.add(o.index);
  if (o.skip) line.add("skip");
  if (o.pitch) line.add("pitch").add(*o.pitch);
  if (o.start) line.add("start").add(*o.start);
  if (o.duration) line.add("duration").add(*o.duration);
  if (o.glide) line.add("glide").add(*o.glide);
  if (o.volume) line.add("volume").add(*o.volume);
  if (o.text) line.add("text").add(quoted_text(*o.text));
  // The points take the rest of the line.
  if (o.pitch_curve) line.add("pitch-curve").add(points_text(*o.pitch_curve));
  out.raw(line.text());
}

template <class Placement>
void write_placement_refinements(Lines& out, Words& line, const Placement& placement) {
  // Shared by motif and subtrack placements. It finishes the caller's line with transpose and
  // tuning, then writes trim and override lines indented below it.
  if (!same(placement.transpose, 0.0f)) line.add("transpose").add(placement.transpose);
  if (placement.tuning) line.add("tuning").add(*placement.tuning);
  out.raw(line.text());
  if (placement.trim) out.raw(Words("  trim").add(placement.trim->from).add(placement.trim->count).text());
  for (const song::NoteOverride& o : placement.overrides) write_override(out, o);
}

// ----- effects ---------------------------------------------------------------

/// An effect's optional trailing values: written up to the last one that is
/// not its default, since the parser gives the default to a value left out.
void add_optional(Words& words, std::initializer_list<float> values, std::initializer_list<float> defaults) {
  // Values are positional, so an earlier value equal to its default is still written when a later
  // one differs. For a compressor with attack 0.005 and release 0.2, keep becomes 2 and both are
  // written. With attack 0.01 and release 0.1, keep becomes 1 and only the attack is written.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!same(values.begin()[i], defaults.begin()[i])) keep = i + 1;
  }
  for (std::size_t i = 0; i < keep; ++i) words.add(values.begin()[i]);
}

std::string effect_text(const song::Effect& effect) {
  return std::visit(
      text::Overloaded{
          [](const song::Lowpass& e) { return Words("lowpass").add(e.cutoff_hz).text(); },
          [](const song::Highpass& e) { return Words("highpass").add(e.cutoff_hz).text(); },
          [](const song::LowpassParam& e) {
            // Parameter-bound filters write their bound name, then the maximum cutoff, then the
            // minimum.
            return Words("lowpass param").add(e.param).add(e.max_cutoff_hz).add(e.min_cutoff_hz).text();
          },
          [](const song::HighpassParam& e) {
            return Words("highpass param").add(e.param).add(e.max_cutoff_hz).add(e.min_cutoff_hz).text();
          },
          [](const song::Echo& e) { return Words("echo").add(e.delay_seconds).add(e.feedback).add(e.mix).text(); },
          [](const song::Tremolo& e) { return Words("tremolo").add(e.rate_hz).add(e.depth).text(); },
          [](const song::Bitcrusher& e) {
            // 0 comes only from a bit count that was not a number.
            if (e.bits == 0) return std::string("bitcrusher nan");
            return Words("bitcrusher").add(std::uint64_t{e.bits}).text();
          },
          [](const song::Compressor& e) {
            Words words("compressor");
            words.add(e.threshold).add(e.ratio);
            add_optional(words, {e.attack_seconds, e.release_seconds}, {0.005f, 0.1f});
            return words.text();
          },
          [](const song::Eq& e) {
            Words words("eq");
            words.add(e.low_gain_db).add(e.high_gain_db);
            add_optional(words, {e.low_freq_hz, e.high_freq_hz}, {300.0f, 3000.0f});
            return words.text();
          },
          [](const song::DelaySync& e) { return Words("delay_sync").add(e.beats).add(e.feedback).add(e.mix).text(); },
          [](const song::Reverb& e) {
            Words words("reverb");
            words.add(e.room_size).add(e.decay).add(e.mix);
            add_optional(words, {e.predelay_seconds}, {0.01f});
            return words.text();
          },
          [](const song::NamedReverb& e) { return Words("reverb").add(e.preset).text(); },
      },
      effect);
}

// ----- songs -------------------------------------------------------------------

/// An end tempo e for which the parser's e / bpm is `ratio`, bit for bit, with
/// the shortest text. The quotient never falls as e rises, so the end tempos
/// that give the ratio form one run of floats in their total order, found by
/// two binary searches; it is never empty when the ratio came from a written
/// end tempo.
float end_tempo_for(float bpm, float ratio) {
  // A NaN ratio is returned unchanged as the end tempo.
  if (std::isnan(ratio)) return ratio;
  const auto from_key = [](std::uint32_t key) {
    // Maps a key back to a float. With the top bit set, clearing it gives the bits of a
    // non-negative float; otherwise complementing the key gives the bits of a negative float.
    return std::bit_cast<float>((key & 0x80000000u) ? (key & 0x7FFFFFFFu) : ~key);
  };
  const std::uint32_t target = song::total_order_key(ratio);
  // The first key whose quotient's key is at least (or above) the target.
  const auto first_key = [&](bool above) {
    // The search covers every key from negative to positive infinity plus one past it, so low ends
    // past the range when no quotient reaches the target.
    std::uint32_t low = song::total_order_key(-INFINITY);
    std::uint32_t high = song::total_order_key(INFINITY) + 1;
    while (low < high) {
      const std::uint32_t mid = low + (high - low) / 2;
      const std::uint32_t key = song::total_order_key(from_key(mid) / bpm);
      // With `above` false this finds the first key whose quotient is at least the target. With
      // `above` true it finds the first key whose quotient is above the target, which is one past
      // the run.
      if (above ? key <= target : key < target) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low;
  };
  const std::uint32_t first = first_key(false);
  const std::uint32_t last = first_key(true);  // one past the run
  // An empty run falls back to the rounded product.
  if (first >= last) return ratio * bpm;       // no written end tempo gives this ratio
  std::vector<std::uint32_t> candidates;
  // A run of at most 256 floats is tried in full. A longer run tries only its two ends, plus ratio
  // * bpm when that product is inside the run. For example, with bpm 120 and ratio 1.5, the
  // candidate 180 is included when 180 / 120 gives exactly the target.
  if (last - first <= 256) {
    for (std::uint32_t key = first; key < last; ++key) candidates.push_back(key);
  } else {
    candidates = {first, last - 1};
    const std::uint32_t product = song::total_order_key(ratio * bpm);
    if (product >= first && product < last) candidates.push_back(product);
  }
  float best = from_key(candidates.front());
  for (const std::uint32_t key : candidates) {
    // The strict comparison keeps the lowest key among texts of equal length.
    if (float_text(from_key(key)).size() < float_text(best).size()) best = from_key(key);
  }
  return best;
}

/// The whole number written for a plays condition: the count the parser turns
/// into `value`.
std::uint64_t plays_count(float value) {
  // NaN and negative values fail this test and give 0.
  if (!(value >= 0.0f)) return 0;
  if (value >= 4294967296.0f) return 4294967295u;  // rounds to 2^32 as a float
  // The fraction is truncated, so 2.7 is written as 2.
  return static_cast<std::uint64_t>(value);
}

void add_jump(Words& line, const song::Jump& jump) {
  line.add(jump.target);
  if (!same(jump.skip, 0.0f)) line.add(jump.skip);
  if (const auto* carry = std::get_if<song::CarryTempo>(&jump.tempo)) {
    // A carried tempo is one word, "*" plus the factor; for example a factor of 0.5 gives "tempo
    // *0.5".
    line.add("tempo").add(std::string(1, '*').append(float_text(carry->factor)));
  } else if (const auto* absolute = std::get_if<song::AbsoluteTempo>(&jump.tempo)) {
    line.add("tempo").add(absolute->bpm);
  }
  if (jump.via) line.add("via").add(jump.via->motif).add("sound").add(jump.via->sound);
  if (const auto& condition = jump.condition) {
    line.add("if");
    std::visit(text::Overloaded{
                   [&](const song::PlaysSource&) { line.add("plays"); },
                   [&](const song::RandomSource&) { line.add("random"); },
                   [&](const song::ParamSource& p) { line.add(p.name); },
               },
               condition->source);
    line.add(song::comparison_text(condition->comparison));
    // A plays condition takes a whole count; any other source takes the float as it is.
    if (std::holds_alternative<song::PlaysSource>(condition->source)) {
      line.add(plays_count(condition->value));
    } else {
      line.add(condition->value);
    }
  }
}

void write_body(Lines& out, const song::Song& song) {
  for (const std::string& layer : song.layers) out.raw(Words("@layer").add(layer).text());
  const song::SongTempo tempo_default;
  const bool reads_end = song.tempo.bpm > 0.0f;
  // A ratio other than 1 forces the line even when the bpm is the default. With a bpm of zero or
  // less, the line holds the bpm alone.
  if (!same(song.tempo.bpm, tempo_default.bpm) || !same(song.tempo.ratio, 1.0f)) {
    Words line("@tempo");
    line.add(song.tempo.bpm);
    if (reads_end && !same(song.tempo.ratio, 1.0f)) line.add(end_tempo_for(song.tempo.bpm, song.tempo.ratio));
    out.raw(line.text());
  }
  if (const auto& binding = song.tempo_binding) {
    out.raw(Words("@tempo param").add(binding->param).add(binding->scale).text());
  }
  if (const auto& binding = song.volume_binding) {
    out.raw(Words("@volume param").add(binding->param).add(binding->scale).text());
  }
  // The signature is written only when it differs from a default Signature.
  if (song.signature != song::Signature{}) {
    out.raw(Words("@signature")
                .add(std::uint64_t{song.signature.beats_per_bar})
                .add(std::uint64_t{song.signature.beat_unit})
                .text());
  }
  if (song.length) out.raw(Words("@length").add(*song.length).text());
  if (song.seed) out.raw(Words("@seed").add(std::uint64_t{*song.seed}).text());
  for (const auto& [name, value] : song.params) out.raw(Words("@param").add(name).add(value).text());
  for (const song::Marker& marker : song.markers) out.raw(Words("@marker").add(marker.beat).add(marker.name).text());
  for (const song::Jump& jump : song.jumps) {
    Words line("@jump");
    add_jump(line, jump);
    out.raw(line.text());
  }
  for (const song::JumpAt& rule : song.jump_ats) {
    Words line("@jump-at");
    std::visit(text::Overloaded{
                   [&](float beat) { line.add(beat); },
                   [&](const std::string& marker) { line.add(marker); },
               },
               rule.at);
    add_jump(line, rule.jump);
    out.raw(line.text());
  }
  for (const song::Stinger& stinger : song.stingers) {
    out.raw(Words("@stinger").add(stinger.motif).add(stinger.sound).text());
  }
}

// ----- layers and motifs -------------------------------------------------------

void write_body(Lines& out, const track::Layer& layer) {
  if (!same(layer.volume, 1.0f)) out.raw(Words("@volume").add(layer.volume).text());
  if (const auto& binding = layer.volume_binding) {
    out.raw(Words("@volume param").add(binding->param).add(binding->scale).text());
  }
  if (!same(layer.pan, 0.0f)) out.raw(Words("@pan").add(layer.pan).text());
  if (!same(layer.root, 440.0f)) out.raw(Words("@root").add(layer.root).text());
  // A present but empty tuning writes a bare "@tuning"; an absent tuning writes nothing.
  if (layer.tuning) out.raw(layer.tuning->empty() ? "@tuning" : Words("@tuning").add(*layer.tuning).text());
  if (const auto& loop = layer.loop) {
    Words line("@loop");
    line.add(loop->length);
    if (!same(loop->skip, 0.0f)) line.add("skip").add(loop->skip);
    if (loop->wrap) line.add("wrap");
    out.raw(line.text());
  }
  // Mute and solo are written only when true.
  if (layer.mute) out.raw("@mute true");
  if (layer.solo) out.raw("@solo true");
  for (const song::Effect& effect : layer.effects) out.raw("@effect " + effect_text(effect));
  for (const song::Note& note : layer.notes) write_note(out, note, true);
  for (const song::MotifInstance& placement : layer.motifs) {
    Words line("motif");
    line.add(placement.motif).add(placement.start).add(placement.sound);
    write_placement_refinements(out, line, placement);
  }
  for (const song::SubtrackInstance& placement : layer.subtracks) {
    Words line("subtrack");
    line.add(placement.layer).add(placement.start);
    // A subtrack's sound is optional and written only when set.
    if (placement.sound) line.add(*placement.sound);
    write_placement_refinements(out, line, placement);
  }
}

void write_body(Lines& out, const track::Motif& motif) {
  for (const song::Note& note : motif.notes) write_note(out, note, false);
}

// ----- sounds ------------------------------------------------------------------

/// The names the short harmonic form changes or reads as something else.
bool named_form_keeps(std::string_view name, float multiplier) {
  // Returns true only when the short form "name[@m] weight" reads back as this wave. Names
  // containing '@', the alias names, "wave" and specials without a multiplier fail.
  if (name.empty() || name.starts_with('@') || name.find('@') != std::string_view::npos) return false;
  if (name == "square" || name == "tri" || name == "wave") return false;
  // Only a name without a multiplier is a special.
  if (same(multiplier, 1.0f) && (name == "sub" || name == "fifth" || name == "octave")) return false;
  return true;
}

/// The harmonic as its author spelled it ("sub 0.5", "square@2 1"), when that
/// spelling still reads back as this harmonic.
std::optional<std::string> spelled_text(const song::Harmonic& h) {
  struct Spelling {
    std::string_view name, wave;
    float multiplier;  ///< a special's own; 0 for an alias, which takes any
  };
  // Specials carry their own fixed multiplier. Aliases have 0 and accept any multiplier.
  static constexpr Spelling kSpellings[] = {{"sub", "triangle", 0.5f},
                                            {"fifth", "sine", 1.5f},
                                            {"octave", "sine", 2.0f},
                                            {"square", "soft_square", 0.0f},
                                            {"tri", "triangle", 0.0f}};
  for (const Spelling& s : kSpellings) {
    // A spelling applies only when both the spelled name and the wave it produced match.
    if (h.spelled != s.name || h.wave != s.wave) continue;
    const bool alias = s.multiplier == 0.0f;
    // A special whose multiplier differs from its own cannot be spelled that way, so harmonic_text
    // falls back to the other forms.
    if (!alias && !same(h.multiplier, s.multiplier)) return std::nullopt;
    // An alias with a multiplier other than 1 gets "@m" appended, as in "square@2 1". A special is
    // written by name alone, as in "sub 0.5", where 0.5 is the weight.
    Words line(alias && !same(h.multiplier, 1.0f) ? h.spelled + "@" + float_text(h.multiplier) : h.spelled);
    line.add(h.weight);
    if (!same(h.duty, 0.0f)) line.add("duty").add(h.duty);
    return line.text();
  }
  return std::nullopt;
}

std::string harmonic_text(const song::Harmonic& h) {
  if (auto spelled = spelled_text(h)) return std::move(*spelled);
  const bool one = same(h.multiplier, 1.0f);
  // A pulse needs the short form; a plain wave may take it when it reads the same.
  if (!same(h.duty, 0.0f) || named_form_keeps(h.wave, h.multiplier)) {
    // A wave named like a special always takes "@m" so it is not read as the special. For example
    // sine at multiplier 3 with weight 0.5 gives "sine@3 0.5", and plain sine at 1 gives "sine
    // 0.5".
    const bool plain = one && h.wave != "sub" && h.wave != "fifth" && h.wave != "octave";
    Words line(plain ? h.wave : h.wave + "@" + float_text(h.multiplier));
    line.add(h.weight);
    if (!same(h.duty, 0.0f)) line.add("duty").add(h.duty);
    return line.text();
  }
  // The drawn-wave form takes any name exactly as it is.
  return Words(one ? std::string("wave") : "wave@" + float_text(h.multiplier)).add(h.wave).add(h.weight).text();
}

void stage_line(Lines& out, std::string_view keyword, const song::EnvelopeStage& stage) {
  // A stage is left out only when its duration is 0 and its curve is ease.
  if (same(stage.duration, 0.0f) && stage.curve == Curve::ease()) return;
  out.raw(Words(keyword).add(stage.duration).curve(stage.curve).text());
}

void number_line(Lines& out, std::string_view keyword, float value, float fallback) {
  if (!same(value, fallback)) out.raw(Words(keyword).add(value).text());
}

void modulation_line(Lines& out, std::string_view keyword, const song::Modulation& m) {
  // The wave is optional and goes last; all three values at their defaults write nothing.
  if (m.wave.empty() && same(m.rate, 0.0f) && same(m.depth, 0.0f)) return;
  Words line(keyword);
  line.add(m.rate).add(m.depth);
  if (!m.wave.empty()) line.add(m.wave);
  out.raw(line.text());
}

std::string_view voice_parameter(song::VoiceOverride::Kind kind) {
  switch (kind) {
    case song::VoiceOverride::Kind::FormantShift:
      return "formant-shift";
    case song::VoiceOverride::Kind::Tilt:
      return "tilt";
    case song::VoiceOverride::Kind::Breathiness:
      return "breathiness";
    case song::VoiceOverride::Kind::Vibrato:
      return "vibrato";
  }
  // Reached only for a value outside the listed kinds.
  return "tilt";
}

void write_body(Lines& out, const song::Sound& sound) {
  // Harmonics go through body(), so a name starting with '#' is not read as a header.
  for (const song::Harmonic& harmonic : sound.harmonics) out.body(harmonic_text(harmonic));
  number_line(out, "@volume", sound.volume, 1.0f);
  number_line(out, "@sustain", sound.sustain, 1.0f);
  stage_line(out, "@attack", sound.attack);
  stage_line(out, "@decay", sound.decay);
  stage_line(out, "@release", sound.release);
  number_line(out, "@noise", sound.noise, 0.0f);
  number_line(out, "@distortion", sound.distortion, 0.0f);
  number_line(out, "@detune", sound.detune, 0.0f);
  number_line(out, "@vol-jitter", sound.vol_jitter, 0.0f);
  number_line(out, "@duty_sweep", sound.duty_sweep, 0.0f);
  if (sound.steps != 0) out.raw(Words("@steps").add(std::uint64_t{sound.steps}).text());
  if (!same(sound.slide_amount, 0.0f) || !same(sound.slide_time, 0.0f)) {
    out.raw(Words("@slide").add(sound.slide_amount).add(sound.slide_time).text());
  }
  modulation_line(out, "@vibrato", sound.vibrato);
  modulation_line(out, "@tremolo", sound.tremolo);
  const bool envelope = !same(sound.filter_envelope.duration, 0.0f) || sound.filter_envelope.curve != Curve::ease();
  const bool amount = envelope || !same(sound.filter_env_amount, 0.0f);
  // The values are positional: cutoff, amount, then envelope duration and curve. A later value
  // forces the earlier ones, so an envelope of 0.3 with cutoff 0 and amount 0 gives "@filter 0 0
  // 0.3".
  if (amount || !same(sound.filter_cutoff, 0.0f)) {
    Words line("@filter");
    line.add(sound.filter_cutoff);
    if (amount) line.add(sound.filter_env_amount);
    if (envelope) line.add(sound.filter_envelope.duration).curve(sound.filter_envelope.curve);
    out.raw(line.text());
  }
  if (has_arpeggio(sound.arpeggio)) {
    Words line("@arpeggio");
    for (float offset : sound.arpeggio.offsets) line.add(offset);
    line.add("rate").add(sound.arpeggio.rate);
    out.raw(line.text());
  }
  if (!sound.voice.empty() || !sound.voice_overrides.empty() || sound.ensemble != 0) {
    Words line("@voice");
    line.add(sound.voice);
    for (const song::VoiceOverride& o : sound.voice_overrides) line.add(voice_parameter(o.kind)).add(o.value);
    if (sound.ensemble != 0) line.add("ensemble").add(sound.ensemble);
    out.raw(line.text());
  }
  for (const song::SampleZone& zone : sound.samples) {
    Words line("@sample");
    line.add(quoted_text(zone.path));
    // A range is written only when it is not the full -inf..inf, as one word such as "@60..72".
    if (!same(zone.low, -INFINITY) || !same(zone.high, INFINITY)) {
      line.add(std::string(1, '@').append(float_text(zone.low)).append("..").append(float_text(zone.high)));
    }
    out.raw(line.text());
  }
}

// ----- the small kinds -----------------------------------------------------------

void write_body(Lines& out, const song::Tuning& tuning) {
  const std::size_t steps = tuning.ratios.size();
  // Written as "equal n" only when the period is 2, the step count is between 1 and 2^24, the
  // first ratio is 1, and every ratio matches equal_tuning(n) bit for bit.
  if (same(tuning.period, 2.0f) && steps >= 1 && steps <= (std::size_t{1} << 24) && same(tuning.ratios[0], 1.0f)) {
    const song::Tuning equal = song::equal_tuning(static_cast<std::uint32_t>(steps));
    bool matches = true;
    for (std::size_t i = 0; i < steps && matches; ++i) matches = same(equal.ratios[i], tuning.ratios[i]);
    if (matches) {
      out.raw(Words("equal").add(std::uint64_t{steps}).text());
      return;
    }
  }
  if (!tuning.ratios.empty()) {
    std::vector<float> written = tuning.ratios;
    // A first ratio of NaN beside zeros came from a first ratio of infinity,
    // which the block divides every ratio by: write one that does the same.
    if (std::isnan(written[0]) &&
        std::any_of(written.begin() + 1, written.end(), [](float r) { return !std::isnan(r); })) {
      written[0] = -INFINITY;
      // Traced: a ratio of 0 becomes -1, a ratio of -0 becomes 1, and NaN entries stay NaN.
      for (std::size_t i = 1; i < steps; ++i) {
        if (!std::isnan(written[i])) written[i] = std::signbit(written[i]) ? 1.0f : -1.0f;
      }
    }
    Words line(float_text(written[0]));
    for (std::size_t i = 1; i < steps; ++i) line.add(written[i]);
    out.raw(line.text());
  }
  // The period is written only when it is not 2.
  if (!same(tuning.period, 2.0f)) out.raw(Words("period").add(tuning.period).text());
}

void write_body(Lines& out, const track::Wave& wave) {
  for (const WavePoint& point : wave.points) out.raw(Words(float_text(point.x)).add(point.y).curve(point.curve).text());
}

void write_body(Lines& out, const track::SubtitleTrack& track) {
  for (const track::Subtitle& subtitle : track.subtitles) {
    Words line(float_text(subtitle.beat));
    // An empty subtitle text writes the beat alone.
    if (!subtitle.text.empty()) line.add(subtitle.text);
    out.raw(line.text());
  }
}

void write_body(Lines& out, const track::Snapshot& snapshot) {
  // Goes through body(), so a name starting with '#' gets a leading space.
  for (const auto& [name, value] : snapshot.values) out.body(Words(name).add(value).text());
}

void write_body(Lines& out, const track::ReverbPreset& preset) {
  // The defaults come from a default-constructed ReverbPreset.
  const track::ReverbPreset fallback;
  number_line(out, "room_size", preset.room_size, fallback.room_size);
  number_line(out, "decay", preset.decay, fallback.decay);
  number_line(out, "mix", preset.mix, fallback.mix);
  number_line(out, "predelay", preset.predelay, fallback.predelay);
}

// ----- documents -----------------------------------------------------------------

template <class T>
std::string block_text(std::string_view name, const T& value) {
  // Every block is a level-two header followed by the body that write_body writes for the value's
  // type.
  Lines out;
  out.header(2, name);
  write_body(out, value);
  return std::move(out).take();
}

/// Sections after the first are set apart by a blank line; the first follows
/// the prelude directly, since a blank line there would join the prelude.
class DocumentLines {
 public:
  explicit DocumentLines(Lines& out) : out_(out) {}
  void section(std::string_view name) {
    // Every section after the first is preceded by a blank line.
    if (started_) out_.blank();
    started_ = true;
    out_.header(1, name);
  }

 private:
  Lines& out_;
  bool started_ = false;
};

void write_instances(Lines& out, std::span<const text::OwnedInstance> instances, std::size_t level) {
  for (const text::OwnedInstance& instance : instances) {
    // Each instance gets a blank line and a header one level deeper than its parent's. Unknown
    // sections start at "##", so their children are "###".
    out.blank();
    out.header(level, instance.name);
    for (const std::string& line : instance.lines) out.raw(line);
    write_instances(out, instance.children, level + 1);
  }
}

void write_meta(Lines& out, DocumentLines& document, const text::Meta& meta) {
  // The Meta section is written only when some field is set.
  if (!meta.title && !meta.author && !meta.profile && !meta.description && meta.tags.empty()) return;
  document.section("Meta");
  if (meta.title) out.raw("@title " + *meta.title);
  if (meta.author) out.raw("@author " + *meta.author);
  if (meta.profile) out.raw("@profile " + meta.profile->value);
  if (meta.description) {
    out.blank();
    out.header(2, "Description");
    std::string_view rest = *meta.description;
    // The description is split at line feeds. "a\nb\n" gives the lines "a", "b" and an empty one,
    // and an empty description writes only its header.
    if (!rest.empty()) {
      while (true) {
        const std::size_t feed = rest.find('\n');
        out.raw(rest.substr(0, feed));
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
      }
    }
  }
  if (!meta.tags.empty()) {
    out.blank();
    out.header(2, "Tags");
    for (const std::string& tag : meta.tags) out.body(tag);
  }
}

template <class T>
void write_kind(Lines& out, DocumentLines& document, std::string_view word, const text::SectionList<T>& list) {
  // A kind with no preamble and no entries writes no section at all.
  if (list.preamble.empty() && list.entries.empty()) return;
  document.section(word);
  for (const std::string& line : list.preamble) out.raw(line);
  for (const auto& entry : list.entries) {
    out.blank();
    // Each entry follows a blank line and is built by block_text.
    out.text() += block_text(entry.name, entry.value);
  }
}

}  // namespace

std::string float_text(float value) {
  std::array<char, 32> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec != std::errc{}) return "nan";  // cannot happen: 32 characters hold every float
  return std::string(buffer.data(), end);
}

std::string write_document(const track::TrackDocument& document) {
  Lines out;
  // The prelude comes first, as written, so the first section follows it directly.
  for (const std::string& line : document.prelude) out.raw(line);
  DocumentLines sections_out(out);
  write_meta(out, sections_out, document.meta);
  const track::TrackSections& s = document.sections;
  write_kind(out, sections_out, "Songs", s.songs);
  write_kind(out, sections_out, "Layers", s.layers);
  write_kind(out, sections_out, "Sounds", s.sounds);
  write_kind(out, sections_out, "Tunings", s.tunings);
  write_kind(out, sections_out, "Waves", s.waves);
  write_kind(out, sections_out, "Subtitles", s.subtitles);
  write_kind(out, sections_out, "Motifs", s.motifs);
  write_kind(out, sections_out, "Snapshots", s.snapshots);
  write_kind(out, sections_out, "Reverb", s.reverbs);
  // Unknown sections are written after every known kind, in list order.
  for (const text::UnknownSection& unknown : document.unknown) {
    sections_out.section(unknown.name);
    for (const std::string& line : unknown.lines) out.raw(line);
    write_instances(out, unknown.instances, 2);
  }
  // For example, text ending in "\r\n" ends in "\r" after this step.
  std::string text = std::move(out).take();
  // A last line that ends with a carriage return keeps it only without a line feed.
  if (text.ends_with("\r\n")) text.pop_back();
  return text;
}

// Writes one "##" block with no section header, through the same body writers the document uses.
std::string write_block(std::string_view name, const song::Song& song) { return block_text(name, song); }
std::string write_block(std::string_view name, const track::Layer& layer) { return block_text(name, layer); }
std::string write_block(std::string_view name, const song::Sound& sound) { return block_text(name, sound); }
std::string write_block(std::string_view name, const song::Tuning& tuning) { return block_text(name, tuning); }
std::string write_block(std::string_view name, const track::Wave& wave) { return block_text(name, wave); }
std::string write_block(std::string_view name, const track::SubtitleTrack& subtitles) {
  return block_text(name, subtitles);
}
std::string write_block(std::string_view name, const track::Motif& motif) { return block_text(name, motif); }
std::string write_block(std::string_view name, const track::Snapshot& snapshot) { return block_text(name, snapshot); }
std::string write_block(std::string_view name, const track::ReverbPreset& preset) { return block_text(name, preset); }

}  // namespace melodrome::writer
