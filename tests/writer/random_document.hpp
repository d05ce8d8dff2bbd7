/*
 * RandomDocument turns a seed into document text: make writes an optional preamble and '# Meta',
 * then one section of each kind, each through a private writer appending to the same string. Every
 * choice draws from the one mt19937 engine through chance, pick, count and any, so with one
 * standard library the same seed and flag give the same text as long as the calls happen in the
 * same order. wild_ widens what number returns and turns on forms a tame document never holds;
 * plain clears it for a single draw. marker_count_ persists across songs so '@jump-at' can name a
 * marker already written.
 */
#pragma once
/// Random track documents that parse: every section kind, directive, option
/// and value form of the language, written the many ways people write them
/// (aliases, specials, ratios, several directives on one line, Unicode white
/// space, out-of-order notes). Tame documents keep their numbers small enough
/// to render in a moment; wild ones add extreme numbers (-0, subnormals, the
/// largest floats, overflow, inf, nan) for the model round trip.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace melodrome::writer::testing {

class RandomDocument {
 public:
  // The engine is seeded directly, so two objects built with the same seed and flag produce
  // identical sequences.
  RandomDocument(std::uint32_t seed, bool wild) : random_(seed), wild_(wild) {}

  std::string make() {
    std::string doc;
    if (chance(3)) doc += "some words before the first section\n";
    if (!wild_ && chance(2)) doc += "\n";
    if (wild_ && chance(3)) doc += "@import missing_part.track as part\n\n";
    if (chance(2)) meta(doc);
    // Sections come in a shuffled order, sometimes twice.
    std::vector<void (RandomDocument::*)(std::string&)> kinds = {
        &RandomDocument::songs,    &RandomDocument::layers,   &RandomDocument::sounds,
        &RandomDocument::tunings,  &RandomDocument::waves,    &RandomDocument::subtitles,
        &RandomDocument::motifs,   &RandomDocument::snapshots, &RandomDocument::reverbs,
        &RandomDocument::unknown};
    // The shuffle starts after the first element, so '# Songs' always comes first and only the
    // other nine kinds change places.
    std::shuffle(kinds.begin() + 1, kinds.end(), random_);
    for (auto kind : kinds) (this->*kind)(doc);
    // One time in three, a kind picked from the shuffled list is written again, so a document may
    // hold the same section kind twice.
    if (chance(3)) (this->*kinds[pick(kinds.size())])(doc);
    return doc;
  }

 private:
  std::mt19937 random_;
  bool wild_;
  int marker_count_ = 0;

  // Draws from 0 to one_in - 1 and succeeds only on 0: chance(2) is a coin flip, chance(8) one in
  // eight. one_in must be at least 1.
  bool chance(int one_in) { return std::uniform_int_distribution<int>(0, one_in - 1)(random_) == 0; }
  // Returns an index from 0 to n - 1, so n must be at least 1.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  template <class T>
  const T& any(const std::vector<T>& items) {
    // The result refers into items. Most calls pass a braced temporary, so the reference lasts
    // only to the end of that full expression; each use here copies or concatenates it within the
    // expression.
    return items[pick(items.size())];
  }
  // Both ends are inclusive: count(0, 4) can return 4.
  std::uint64_t count(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random_);
  }
  /// White space between words: mostly one space.
  std::string gap() {
    // Seven times in eight a single space; otherwise one of the listed separators, each equally
    // likely.
    if (!chance(8)) return " ";
    return any<std::string>({"  ", "\t", "\xC2\xA0", "\xE3\x80\x80", " \t "});
  }

  /// A number between `low` and `high` in one of its written forms; a wild
  /// document sometimes gets an extreme one instead.
  std::string number(double low, double high) {
    // One time in four a wild document returns a fixed extreme string and ignores low and high, so
    // callers get no range guarantee in wild mode.
    if (wild_ && chance(4)) {
      return any<std::string>({"0", "-0", "+0", "1e-45", "-1.4e-45", "1.17549435e-38", "3.4028235e38", "-3.4028235e38",
                               "1e39", "-1e39", "1e-50", "inf", "-inf", "Infinity", "-INF", "nan", "-NaN", "NAN",
                               "16777217", "0.1", "+2", ".5", "5.", "2.5E-1", "123456789012345678901234567890"});
    }
    // Otherwise a value in [low, high) is written one of four ways. For example, 3.14159 becomes
    // '3.14', '3.14159', '3' or '3.142e+00'. The integer form truncates toward zero, so
    // number(0.05, 1) can print '0'.
    const double v = std::uniform_real_distribution<double>(low, high)(random_);
    switch (pick(4)) {
      case 0:
        return fmt::format("{:.2f}", v);
      case 1:
        return fmt::format("{:.9g}", v);
      case 2:
        return fmt::format("{}", static_cast<long long>(v));
      default:
        return fmt::format("{:.3e}", v);
    }
  }
  /// A number in its ordinary range, for values the language refuses outside it.
  std::string plain(double low, double high) {
    // wild_ is saved and restored around the call so the tame branch of number runs and the flag
    // ends as it was.
    const bool was_wild = wild_;
    wild_ = false;
    std::string text = number(low, high);
    wild_ = was_wild;
    return text;
  }
  std::string curve() { return any<std::string>({"linear", "ease-in", "ease-out", "ease"}); }
  // Half the time this is empty; otherwise a gap, then a curve name.
  std::string maybe_curve() { return chance(2) ? gap() + curve() : ""; }
  std::string points(double x_high, double y_low, double y_high) {
    std::string text;
    // A list holds one to four points; points after the first are separated by a comma, with or
    // without a following space.
    const std::size_t n = 1 + pick(4);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) text += chance(2) ? ", " : ",";
      text += number(0, x_high) + gap() + number(y_low, y_high) + maybe_curve();
    }
    return text;
  }
  // name("p", 3) gives 'p0', 'p1' or 'p2', so separate draws can name the same thing twice.
  std::string name(std::string_view stem, std::size_t n) { return fmt::format("{}{}", stem, pick(n)); }
  void block(std::string& doc, std::string_view name) {
    // The header begins with a newline, so a blank line precedes each block; one time in five
    // another blank line follows the header.
    doc += fmt::format("\n## {}\n", name);
    if (chance(5)) doc += "\n";
  }

  void meta(std::string& doc) {
    doc += "# Meta\n";
    if (chance(2)) doc += "@title A   random" + gap() + "piece\n";
    if (chance(2)) doc += "@author Someone\n";
    // The Description and Tags bodies mix blank lines, leading spaces and a '#' at the start of a
    // line.
    if (chance(2)) doc += "## Description\nFirst line\n\n  an indented # line\nlast\n";
    if (chance(2)) doc += "## Tags\n  ambient\n\n  #hash\ntest\n";
  }

  void songs(std::string& doc) {
    doc += "# Songs\n";
    // One or two songs are written, named song0 and song1, the same names jump() draws its targets
    // from.
    const std::size_t n = 1 + pick(2);
    for (std::size_t s = 0; s < n; ++s) {
      block(doc, fmt::format("song{}", s));
      // This bound is drawn again each time the condition is tested, so at least one line is
      // written and every further line needs a fresh, large enough draw. The other loops bounded
      // by pick behave the same way.
      for (std::size_t i = 0; i < 1 + pick(3); ++i) doc += fmt::format("@layer{}{}\n", gap(), name("layer", 3));
      if (wild_ && chance(6)) doc += "@layer two words\n";
      // A tame song stays short: a fast tempo and a few beats.
      const double slow = wild_ ? 60 : 240, fast = wild_ ? 240 : 480;
      if (chance(2)) doc += fmt::format("@tempo {}{}\n", number(slow, fast), chance(2) ? gap() + number(slow, fast) : "");
      if (chance(4)) doc += fmt::format("@tempo param energy{}\n", chance(2) ? " " + number(0.5, 2) : "");
      // A wild song may add one of these tempo forms; ignored_text_test lists '100' in '@tempo 0
      // 100' as unread.
      if (wild_ && chance(4)) doc += fmt::format("@tempo {}\n", any<std::string>({"0 100", "-5", "nan"}));
      if (chance(3)) doc += fmt::format("@signature {}{}\n", count(1, 12), chance(2) ? fmt::format(" {}", count(1, 16)) : "");
      // A length goes up to 4 beats in a tame song and 16 in a wild one.
      if (chance(3)) doc += fmt::format("@length {}\n", number(1, wild_ ? 16 : 4));
      if (chance(3)) doc += fmt::format("@seed {}\n", count(0, 4294967295u));
      for (std::size_t i = 0; i < pick(3); ++i) {
        doc += fmt::format("@param {}{}\n", name("p", 3), chance(2) ? " " + number(0, 1) : "");
      }
      // Marker names m0, m1, ... come from marker_count_, so they stay unique across every song
      // this object writes.
      for (std::size_t i = 0; i < pick(3); ++i) doc += fmt::format("@marker {} m{}\n", number(0, 16), marker_count_++);
      for (std::size_t i = 0; i < pick(3); ++i) doc += "@jump " + jump() + "\n";
      for (std::size_t i = 0; i < pick(3); ++i) {
        // A '@jump-at' target is either a beat number or a marker name; before any marker exists,
        // the name falls back to m0.
        const std::string at = chance(2) ? number(0, 16) : fmt::format("m{}", marker_count_ > 0 ? pick(marker_count_) : 0);
        doc += "@jump-at " + at + " " + jump() + "\n";
      }
      if (chance(4)) doc += fmt::format("@volume param {}{}\n", name("p", 3), chance(2) ? " " + number(0, 2) : "");
      for (std::size_t i = 0; i < pick(3); ++i) doc += "@stinger " + name("motif", 2) + " " + name("snd", 2) + "\n";
    }
  }
  std::string jump() {
    std::string text = name("song", 2);
    if (chance(2)) text += " " + number(0, 8);
    if (chance(2)) {
      // The tempo factor is preceded by nothing, '*' or the third listed prefix.
      text += " tempo " + any<std::string>({"", "*", "\xC3\x97"}) + number(0.5, 200);
    }
    if (chance(3)) text += " via " + name("motif", 2) + " sound " + name("snd", 2);
    if (chance(2)) {
      const std::string op = any<std::string>({"<", "<=", ">", ">=", "==", "!="});
      // The condition's source is the play count, random, or a parameter, compared with one of six
      // operators.
      switch (pick(3)) {
        case 0:
          text += fmt::format(" if plays {} {}", op, any<std::string>({"0", "3", "+7", "4294967295", "16777217"}));
          break;
        case 1:
          text += " if random " + op + " " + number(0, 1);
          break;
        default:
          text += " if " + name("p", 3) + " " + op + " " + number(0, 1);
      }
    }
    return text;
  }

  std::string note_options() {
    std::string text;
    for (std::size_t i = 0; i < pick(4); ++i) {
      switch (pick(7)) {
        case 0:
          // Quoted texts include an empty one, doubled spaces, a leading space and an embedded
          // quote.
          text += " " + any<std::string>({"\"la\"", "\"'la la\"", "\"\"", "\"two  words\"", "\" lead\"", "\"a\"b\""});
          break;
        case 1:
          text += " glide " + any<std::string>({number(-5, 5), "0", "-0"}) + maybe_curve();
          break;
        case 2:
          text += " volume " + number(0, 1);
          break;
        case 3:
          text += " vol-ramp " + any<std::string>({number(0, 2), "1"}) + maybe_curve();
          break;
        case 4:
          // The rate uses plain so it stays within 1..20, except that one time in four a wild
          // document writes nan.
          text += " arpeggio " + number(-12, 12) + (chance(2) ? " " + number(-12, 12) : "") + " rate " +
                  (wild_ && chance(4) ? "nan" : plain(1, 20));
          break;
        case 5:
          // Wild repeat counts come from a far larger range than the tame 0..4.
          text += fmt::format(" repeat {}", count(0, wild_ ? 4294967295u : 4));
          break;
        default:
          // Case 6 adds nothing, so a note often carries fewer options than loop passes.
          break;
      }
    }
    return text;
  }
  /// A note's indented refinements: pitch and volume curves.
  std::string curves() {
    std::string text;
    // Refinement lines are indented with either two spaces or a tab.
    if (chance(3)) text += "  pitch " + points(wild_ ? 2 : 1, -5, 5) + "\n";
    if (chance(4)) text += "\tvolume " + points(1, 0, 1) + "\n";
    if (chance(6)) text += "  pitch " + points(1, -2, 2) + "\n";
    return text;
  }
  std::string placement_refinements() {
    std::string text;
    // The second trim number can be a very large constant in a wild document, far beyond any
    // placement's note count.
    if (chance(2)) text += fmt::format("  trim {} {}\n", count(0, 3), wild_ && chance(3) ? 18446744073709551615u : count(0, 5));
    for (std::size_t i = 0; i < pick(3); ++i) {
      text += fmt::format("  note {}", count(0, 5));
      // The fields are rebuilt on each pass, so their numbers are redrawn per note line; any may
      // pick the same field twice on one line.
      const std::vector<std::string> fields = {" skip", " pitch " + number(-5, 5), " start " + number(0, 4),
                                               " duration " + number(0.1, 2), " glide " + number(-3, 3),
                                               " volume " + number(0, 1), " text \"'sung words\""};
      for (std::size_t f = 0; f < pick(4); ++f) text += any(fields);
      if (chance(3)) text += " pitch-curve " + points(1, -3, 3);
      text += "\n";
    }
    return text;
  }
  std::string placement_options() {
    std::string text;
    if (chance(2)) text += " transpose " + number(-12, 12);
    if (chance(3)) text += " tuning " + name("tuning", 2);
    return text;
  }
  std::string effect() {
    switch (pick(12)) {
      case 0:
        return "lowpass " + number(100, 8000);
      case 1:
        return "highpass param " + name("p", 3) + " " + number(100, 8000) + " " + number(20, 400);
      case 2:
        return "echo " + number(0.01, 0.3) + " " + number(0, 0.7) + " " + number(0, 1);
      case 3:
        return "tremolo " + number(1, 8) + " " + number(0, 1);
      case 4:
        return "bitcrusher " + any<std::string>({number(1, 16), "0", "40", "nan"});
      case 5:
        return "compressor " + number(0, 1) + " " + number(1, 8) + (chance(2) ? " " + number(0, 0.01) : "");
      case 6:
        return "eq " + number(-6, 6) + " " + number(-6, 6) + (chance(2) ? " " + number(100, 500) : "");
      case 7:
        return "delay_sync " + number(0.25, 1) + " " + number(0, 0.6) + " " + number(0, 1);
      case 8:
        return "reverb " + number(0, 1.2) + " " + number(0, 1) + " " + number(0, 1) + (chance(2) ? " " + number(0, 0.05) : "");
      case 9:
        return "reverb " + name("room", 2);
      case 10:
        return "lowpass param " + name("p", 3) + " " + number(1000, 8000) + " " + number(100, 900);
      default:
        return "highpass " + number(20, 400);
    }
  }
  void layers(std::string& doc) {
    doc += "# Layers\n";
    // Exactly three layers, layer0 to layer2, are written; these are the names that '@layer' in
    // songs and the subtrack lines refer to.
    for (std::size_t l = 0; l < 3; ++l) {
      block(doc, fmt::format("layer{}", l));
      if (chance(2)) doc += "@volume " + number(0.2, 1) + (chance(2) ? " @pan " + number(-1, 1) : "") + "\n";
      if (chance(4)) doc += "@volume param " + name("p", 3) + (chance(2) ? " " + number(0, 2) : "") + "\n";
      if (chance(3)) doc += "@pan " + number(-1, 1) + "\n";
      if (chance(4)) doc += "@root " + number(220, 880) + "\n";
      if (chance(3)) doc += "@tuning " + any<std::string>({"tuning0", "tuning1", "two words", ""}) + "\n";
      if (chance(4)) doc += "@loop " + number(1, 8) + (chance(2) ? " skip " + number(0, 2) : "") + "\n";
      if (chance(5)) doc += "@mute " + any<std::string>({"true", "off", "yes", "0", ""}) + "\n";
      if (chance(5)) doc += "@solo " + any<std::string>({"on", "false", "1", "no"}) + "\n";
      for (std::size_t i = 0; i < pick(3); ++i) doc += "@effect " + effect() + "\n";
      // Each note line begins with one of four names, then three numbers and its options; its
      // curve lines follow directly.
      for (std::size_t i = 0; i < 1 + pick(4); ++i) {
        doc += any<std::string>({"snd0", "snd1", "sine", "saw"}) + gap() + number(0, 4) + " " + number(-12, 12) +
               " " + number(0.05, 1) + note_options() + "\n";
        doc += curves();
        if (chance(8)) doc += "\n";
      }
      if (chance(2)) {
        // A wild placement may use 'transpose' as its sound word, the same word placement_options
        // writes as an option keyword.
        doc += "motif " + name("motif", 2) + " " + number(0, 4) + " " + (wild_ ? any<std::string>({"snd0", "transpose", "sine"}) : std::string("snd0")) +
               placement_options() + "\n" + placement_refinements();
      }
      // Only later layers are placed, so no layer plays itself.
      if (l < 2 && chance(2)) {
        // l + 1 is at most 2, so the placed layer always exists.
        doc += fmt::format("subtrack layer{} {}{}{}\n", l + 1, number(0, 4), chance(2) ? " snd1" : "", placement_options());
        doc += placement_refinements();
      }
    }
  }
  std::string harmonic() {
    const std::string weight = number(0, 1);
    // The last forms name waves that do not exist, which only a wild document may.
    switch (pick(wild_ ? 9 : 5)) {
      case 0:
        return any<std::string>({"sine", "saw", "triangle", "tri", "square", "soft_square", "hard_square", "hill"}) +
               " " + weight;
      case 1:
        return any<std::string>({"sine", "saw", "tri"}) + "@" + number(0.5, 4) + " " + weight;
      case 2:
        return any<std::string>({"sub", "fifth", "octave"}) + " " + weight;
      case 3:
        // duty uses plain to stay within 0..1 in wild documents, alongside the edge values 0, -0
        // and 1.
        return "hard_square " + weight + " duty " + any<std::string>({plain(0, 1), "0", "-0", "1"});
      case 4:
        return "wave " + name("wave", 2) + " " + weight;
      case 5:
        return "wave@" + number(0.5, 3) + " " + any<std::string>({"wave0", "square", "sub"}) + " " + weight;
      case 6:
        return "  #odd " + weight;
      case 7:
        return "sub@" + number(0.25, 1) + " " + weight + " duty 0.25";
      default:
        return "octave@1 " + weight;
    }
  }
  void sounds(std::string& doc) {
    doc += "# Sounds\n";
    for (std::size_t s = 0; s < 2; ++s) {
      block(doc, fmt::format("snd{}", s));
      for (std::size_t i = 0; i < 1 + pick(3); ++i) doc += harmonic() + "\n";
      // Every candidate line is built, drawing its numbers, before any is chosen. any may pick the
      // same line twice, so a sound can repeat a directive.
      const std::vector<std::string> lines = {
          "@volume " + number(0.1, 1),
          "@sustain " + number(0, 1),
          "@noise " + number(0, 0.2),
          "@distortion " + number(0, 2),
          "@detune " + number(0, 0.3),
          "@vol-jitter " + number(0, 0.2),
          "@duty_sweep " + number(-1, 1),
          fmt::format("@steps {}", count(0, 64)),
          "@slide " + number(-2, 2) + " " + number(0, 0.1),
          "@attack " + number(0, 0.05) + maybe_curve(),
          "@decay " + number(0, 0.3) + maybe_curve(),
          "@release " + number(0, 0.2) + maybe_curve(),
          "@vibrato " + number(0, 8) + " " + number(0, 0.5) + (chance(2) ? " " + any<std::string>({"tri", "square", "saw"}) : ""),
          "@tremolo " + number(0, 8) + " " + number(0, 1),
          "@filter " + number(200, 8000) + (chance(2) ? " " + number(0, 2000) + (chance(2) ? " " + number(0, 0.5) + maybe_curve() : "") : ""),
          "@arpeggio " + number(0, 12) + " " + number(0, 12) + " rate " + plain(1, 20),
      };
      for (std::size_t i = 0; i < pick(7); ++i) doc += any(lines) + "\n";
      if (wild_ && chance(3)) {
        doc += "@voice alto formant-shift " + number(-2, 2) + " tilt " + number(-1, 1) +
               fmt::format(" ensemble {}", count(0, 1000)) + " breathiness 0.2 vibrato 0.1\n";
      }
      if (wild_ && chance(3)) {
        // The low end of the pitch range uses plain and stays at or below 0, while the high end
        // may take a wild value.
        doc += any<std::string>({"@sample \"kick.wav\"", "@sample \"two  spaced.wav\" @ -12..12",
                                 "@sample \"a\" @" + plain(-24, 0) + ".." + number(0, 24), "@sample \"\""}) + "\n";
      }
    }
  }
  void tunings(std::string& doc) {
    doc += "# Tunings\n";
    block(doc, "tuning0");
    // One time in three the tuning is an equal division of 0 to 31 steps; otherwise it is a ratio
    // list, possibly with fractions, and an optional period.
    if (chance(3)) {
      doc += fmt::format("equal {}\n", count(0, 31));
    } else {
      doc += any<std::string>({"1 9/8 5/4 4/3 3/2 5/3 15/8", "1/1 " + number(1, 2) + " " + number(1, 2),
                               number(0.5, 2) + " " + number(1, 3), "0 1 2"}) + "\n";
      if (chance(2)) doc += "period " + any<std::string>({number(1.5, 3), "3/2"}) + "\n";
    }
    block(doc, "tuning1");
    // tuning0 and tuning1 are always written; these are the two names name("tuning", 2) can
    // produce.
    doc += "period 3\n";
  }
  void waves(std::string& doc) {
    doc += "# Waves\n";
    for (std::size_t w = 0; w < 2; ++w) {
      block(doc, fmt::format("wave{}", w));
      const std::size_t n = 1 + pick(5);
      for (std::size_t i = 0; i < n; ++i) {
        // Non-decreasing x within 0..1.
        const double x = n == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(n - 1);
        doc += fmt::format("{} {}{}\n", i == 0 && chance(2) ? "-0" : fmt::format("{:.4g}", x), number(-1, 1), maybe_curve());
      }
    }
  }
  void subtitles(std::string& doc) {
    doc += "# Subtitles\n";
    block(doc, "words");
    for (std::size_t i = 0; i < 1 + pick(4); ++i) {
      // After the beat number, subtitle text may be empty, keep inner and trailing spaces, or
      // begin with '#'.
      doc += number(0, 16) + any<std::string>({"", " hello", "  two   spaces  inside ", " # not a header"}) + "\n";
    }
  }
  void motifs(std::string& doc) {
    doc += "# Motifs\n";
    for (std::size_t m = 0; m < 2; ++m) {
      block(doc, fmt::format("motif{}", m));
      for (std::size_t i = 0; i < 1 + pick(4); ++i) {
        doc += number(0, 4) + " " + number(-12, 12) + " " + number(0.05, 1) + note_options() + "\n" + curves();
      }
    }
  }
  void snapshots(std::string& doc) {
    doc += "# Snapshots\n";
    block(doc, "calm");
    for (std::size_t i = 0; i < 1 + pick(4); ++i) doc += name("p", 3) + gap() + number(0, 1) + "\n";
    // One time in three an indented line starting with '#' follows the parameter lines.
    if (chance(3)) doc += "  #hash 0.5\n";
  }
  void reverbs(std::string& doc) {
    doc += "# Reverb\n";
    for (std::size_t r = 0; r < 2; ++r) {
      block(doc, fmt::format("room{}", r));
      const std::vector<std::string> keys = {"room_size", "decay", "mix", "predelay"};
      // Values run from -0.2 to 1.2, so even tame documents go a little outside 0..1. Keys may
      // repeat, and a block may be left empty.
      for (std::size_t i = 0; i < pick(5); ++i) doc += any(keys) + " " + number(-0.2, 1.2) + "\n";
    }
  }
  void unknown(std::string& doc) {
    // The section name is not a known kind; a '### deeper' line inside a block is one that
    // ignored_text_test reports as nested and unread.
    doc += "# Notes to self\n  free text\n\n";
    if (chance(2)) doc += "## a block\nwhatever  is   here\n### deeper\nmore\n";
  }
};

}  // namespace melodrome::writer::testing
