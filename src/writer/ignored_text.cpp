/*
 * Finds text that parses without error but that nothing reads, returns it sorted by line, and
 * `message` turns each finding into text. `find_ignored_text` feeds each line to `text::Parser` to
 * learn its section path and picks the kind of the enclosing section with `kind_of`. For each
 * kind, an `*_extra` helper skips exactly the words a line's directive reads and returns the rest.
 * "# Meta" lines are gathered in `MetaLines` and judged after the last line, since whether one is
 * replaced depends on later lines and sections. If the parser rejects any line, the result is
 * empty.
 */
#include "src/writer/ignored_text.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "src/text/split.hpp"
#include "src/text/text.hpp"
#include "src/track/layer_lines.hpp"
#include "src/track/sound_parser.hpp"
#include "src/track/value_parsers.hpp"

namespace melodrome::writer {

namespace {

using text::TokenStream;

/// Consumes up to `count` tokens.
void skip(TokenStream& tokens, std::size_t count) {
  // Calls `next` `count` times, whether or not tokens remain.
  for (std::size_t i = 0; i < count; ++i) tokens.next();
}

/// `@tempo <bpm> [<end>]` reads the end only above a bpm of 0, `@tempo param
/// <name> [<scale>]` and `@marker <beat> <name>` stop after their values.
std::string_view song_line_extra(std::string_view text) {
  // Only '@tempo' and '@marker' lines are checked. Harmonic-free song lines and other directives
  // report nothing.
  if (!text.starts_with('@')) return {};
  const auto parts = text::split_once_whitespace(text);
  if (!parts) return {};
  TokenStream tokens(parts->second);
  if (parts->first == "@tempo") {
    const auto first = tokens.next();
    if (!first) return {};
    if (*first == "param") {
      skip(tokens, 2);
    } else if (const auto bpm = track::read_float(*first); bpm && *bpm > 0.0f) {
      skip(tokens, 1);
    }
    return tokens.rest();
  }
  if (parts->first == "@marker") {
    skip(tokens, 2);
    return tokens.rest();
  }
  return {};
}

/// The words after an effect's last value.
std::string_view effect_extra(std::string_view argument) {
  TokenStream tokens(argument);
  const auto keyword = tokens.next();
  if (!keyword) return {};
  if (*keyword == "lowpass" || *keyword == "highpass") {
    // "lowpass 800 x" skips the cutoff and reports "x". The param form skips four words after the
    // keyword.
    skip(tokens, tokens.peek() == "param" ? 4 : 1);
  } else if (*keyword == "echo" || *keyword == "delay_sync") {
    skip(tokens, 3);
  } else if (*keyword == "tremolo") {
    skip(tokens, 2);
  } else if (*keyword == "bitcrusher") {
    skip(tokens, 1);
  } else if (*keyword == "compressor" || *keyword == "eq") {
    skip(tokens, 4);
  } else if (*keyword == "reverb") {
    const auto first = tokens.peek();
    // A first word that is not a number is a single preset word. Otherwise four numbers are
    // skipped.
    skip(tokens, first && !track::read_float(*first) ? 1 : 4);
  } else {
    return {};
  }
  return tokens.rest();
}

// `lone_at` marks a '@' line whose first directive does not start right after the '@'. `extra`
// holds the unread words of the first directive that has any.
struct LayerLineCheck {
  bool lone_at = false;
  std::string_view extra;
};

LayerLineCheck layer_line_check(std::string_view text) {
  if (!text.starts_with('@')) return {};
  const auto directives = track::split_directives(text);
  // The first directive starts right after the line's '@'; anything before it is dropped.
  if (directives.empty() || directives.front().data() != text.data() + 1) return {true, {}};
  // The loop returns at the first directive with unread words, so one line reports at most one
  // extra.
  for (const std::string_view directive : directives) {
    const auto parts = text::split_once_whitespace(directive);
    if (!parts) continue;
    const std::string_view argument = text::trim(parts->second);
    std::string_view extra;
    if (parts->first == "volume") {
      TokenStream tokens(argument);
      // Only the param form of volume is checked; a plain "volume 0.5 x" reports nothing.
      if (tokens.next() == "param") {
        skip(tokens, 2);
        extra = tokens.rest();
      }
    } else if (parts->first == "effect") {
      extra = effect_extra(argument);
    }
    if (!extra.empty()) return {false, extra};
  }
  return {};
}

std::string_view tuning_line_extra(std::string_view text) {
  TokenStream tokens(text);
  const auto first = tokens.next();
  // Only "equal" and "period" read a fixed count: "equal 12 19" reports "19". Ratio lines read
  // every token, so they never report.
  if (first != "equal" && first != "period") return {};
  skip(tokens, 1);
  return tokens.rest();
}

// `None` is before any "# " section. `Unknown` covers headers no parser reads, whose lines are
// skipped. `OtherTrack` sections are checked only for nesting.
enum class Kind { None, Meta, Songs, Layers, Sounds, Tunings, OtherTrack, Unknown };

Kind kind_of(std::string_view section) {
  if (section == "Meta") return Kind::Meta;
  if (section == "Songs") return Kind::Songs;
  if (section == "Layers") return Kind::Layers;
  if (section == "Sounds") return Kind::Sounds;
  if (section == "Tunings") return Kind::Tunings;
  if (section == "Waves" || section == "Subtitles" || section == "Motifs" || section == "Snapshots" ||
      section == "Reverb") {
    return Kind::OtherTrack;
  }
  return Kind::Unknown;
}

/// What one "# Meta" section holds that a later one, or a later line of its
/// own, may replace.
struct MetaLines {
  std::vector<IgnoredText> all;
  std::vector<IgnoredText> titles;
  std::vector<IgnoredText> authors;
  std::vector<std::vector<IgnoredText>> tags;
  std::vector<std::vector<IgnoredText>> descriptions;
  std::vector<IgnoredText> nested;
  // This points into `tags` or `descriptions`. It is reset at each header before those vectors
  // grow, so it is never used after a reallocation.
  std::vector<IgnoredText>* block = nullptr;
};

void add_all_but_last(std::vector<IgnoredText>& out, const std::vector<IgnoredText>& lines) {
  // The last line is the one that takes effect; with zero or one line nothing is added.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) out.push_back(lines[i]);
}

IgnoredText marked(IgnoredText text, IgnoredText::Kind kind) {
  text.kind = kind;
  return text;
}

}  // namespace

std::string message(const IgnoredText& ignored) {
  switch (ignored.kind) {
    case IgnoredText::Kind::ExtraWords:
      return fmt::format("line {}: nothing reads '{}' at the end of '{}'", ignored.line, ignored.extra, ignored.text);
    case IgnoredText::Kind::LoneAt:
      return fmt::format("line {}: an '@' without a directive word does nothing: '{}'", ignored.line, ignored.text);
    case IgnoredText::Kind::EarlierMeta:
      return fmt::format("line {}: only the last '# Meta' section is read: '{}'", ignored.line, ignored.text);
    case IgnoredText::Kind::ReplacedMeta:
      return fmt::format("line {}: a later line of the '# Meta' section replaces this one: '{}'", ignored.line,
                         ignored.text);
    case IgnoredText::Kind::NestedBlock:
      return fmt::format("line {}: nothing reads blocks nested in a block: '{}'", ignored.line, ignored.text);
  }
  return {};
}

std::string_view sound_line_extra(std::string_view text) {
  if (text.starts_with('@')) {
    const std::size_t space = text::find_space_at(text, 1);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    const std::string_view name = text.substr(1, end - 1);
    TokenStream tokens(text.substr(end));
    // Directives with a fixed word count skip that many. Names that are no directive give nothing
    // here, since `parse_sound` already rejects them.
    if (const auto words = track::sound_directive_words(name)) {
      skip(tokens, *words);
    } else if (name == "sample") {
      // The quoted file runs to the first word that ends with a double quote.
      const auto first = tokens.next();
      // A quoted file can span words. In `@sample "my file.wav"`, `"my` is still open, so reading
      // continues until `file.wav"` closes it. A lone `"` does not close.
      bool closed = first && first->size() > 1 && first->back() == '"';
      while (first && !closed) {
        const auto word = tokens.next();
        if (!word) break;
        closed = word->back() == '"';
      }
      if (tokens.next() == "@") skip(tokens, 1);
    } else if (name == "arpeggio") {
      // Arpeggio reads words up to "rate" and one word after it. Without "rate", every word is
      // read.
      while (const auto word = tokens.next()) {
        if (*word == "rate") break;
      }
      skip(tokens, 1);
    } else {
      return {};
    }
    return tokens.rest();
  }
  TokenStream tokens(text);
  const auto first = tokens.next();
  if (!first) return {};
  // A harmonic line reads its first word and one value, plus two more words as duty and its width.
  // In "1 0.5 duty 0.3 x" only "x" is reported. A wave line reads two words after the wave word.
  if (*first == "wave" || first->starts_with("wave@")) {
    skip(tokens, 2);
  } else {
    skip(tokens, 1);
    if (tokens.next()) skip(tokens, 1);  // duty <width>
  }
  return tokens.rest();
}

std::vector<IgnoredText> find_ignored_text(std::string_view text) {
  std::vector<IgnoredText> found;
  std::vector<MetaLines> metas;
  text::Parser parser;
  Kind kind = Kind::None;
  std::size_t number = 0;
  for (const std::string_view raw : text::split_lines(text)) {
    ++number;
    const auto read = parser.line(raw);
    // Any line the parser rejects makes the whole result empty.
    if (!read) return {};  // the caller reports the document's own error
    const std::string_view line = text::trim(raw);
    // Each finding starts as a `NestedBlock` copy of the trimmed line, and other kinds are set by
    // `marked`.
    const IgnoredText here{IgnoredText::Kind::NestedBlock, number, std::string(line), {}};
    // Depth 1 is a section line, 2 is a line inside a "## " block, and more is inside a nested
    // block.
    const std::size_t depth = parser.path().size();

    if (const auto* header = std::get_if<text::Parser::Header>(&*read)) {
      if (header->level == 1) {
        // Only a level-1 header changes the kind. Each new "# Meta" starts its own `MetaLines`, so
        // several Meta sections can be told apart at the end.
        kind = kind_of(parser.path().front());
        if (kind == Kind::Meta) metas.emplace_back();
      }
      if (kind == Kind::Meta) {
        MetaLines& meta = metas.back();
        meta.all.push_back(here);
        meta.block = nullptr;
        if (header->level == 2) {
          // `path()[1]` is the current level-2 header name.
          auto& blocks = parser.path()[1] == "Tags" ? meta.tags : meta.descriptions;
          blocks.push_back({here});
          meta.block = &blocks.back();
        } else if (header->level > 2) {
          meta.nested.push_back(here);
        }
      } else if (kind != Kind::Unknown && header->level > 2) {
        found.push_back(here);
      }
      continue;
    }

    // Blank lines, lines before the first section and lines in unknown sections are never
    // reported.
    if (line.empty() || kind == Kind::None || kind == Kind::Unknown) continue;
    if (kind == Kind::Meta) {
      MetaLines& meta = metas.back();
      meta.all.push_back(here);
      if (depth > 2) {
        meta.nested.push_back(here);
      } else if (depth == 2) {
        if (meta.block) meta.block->push_back(here);
      } else if (line.starts_with('@')) {
        // When there is no space, the huge count makes `substr` take the rest, so "@title" alone
        // yields "title".
        const std::string_view name = line.substr(1, text::find_space_at(line, 1) - 1);
        if (name == "title") meta.titles.push_back(here);
        if (name == "author") meta.authors.push_back(here);
      }
      continue;
    }
    if (depth > 2) {
      found.push_back(here);
      continue;
    }
    // Lines before a section's first block are left to `check_section_preambles`.
    if (depth < 2) continue;  // section lines are kept as written

    std::string_view extra;
    switch (kind) {
      case Kind::Songs:
        extra = song_line_extra(line);
        break;
      case Kind::Layers: {
        const LayerLineCheck check = layer_line_check(line);
        // A lone '@' is reported as its own finding, separate from any extra words on the same
        // line.
        if (check.lone_at) found.push_back(marked(here, IgnoredText::Kind::LoneAt));
        extra = check.extra;
        break;
      }
      case Kind::Sounds:
        extra = sound_line_extra(line);
        break;
      case Kind::Tunings:
        extra = tuning_line_extra(line);
        break;
      default:
        break;
    }
    if (!extra.empty()) {
      found.push_back(IgnoredText{IgnoredText::Kind::ExtraWords, number, std::string(line), std::string(extra)});
    }
  }

  for (std::size_t m = 0; m < metas.size(); ++m) {
    const MetaLines& meta = metas[m];
    // Every "# Meta" section except the last is reported whole.
    if (m + 1 < metas.size()) {
      for (const IgnoredText& line : meta.all) found.push_back(marked(line, IgnoredText::Kind::EarlierMeta));
      continue;
    }
    std::vector<IgnoredText> replaced;
    // In the last section, every title, author, Tags block and description block but the last is
    // replaced. With two '@title' lines, only the first is reported.
    add_all_but_last(replaced, meta.titles);
    add_all_but_last(replaced, meta.authors);
    for (const auto* blocks : {&meta.tags, &meta.descriptions}) {
      for (std::size_t b = 0; b + 1 < blocks->size(); ++b) {
        replaced.insert(replaced.end(), (*blocks)[b].begin(), (*blocks)[b].end());
      }
    }
    for (const IgnoredText& line : replaced) found.push_back(marked(line, IgnoredText::Kind::ReplacedMeta));
    found.insert(found.end(), meta.nested.begin(), meta.nested.end());
  }
  // The sort is stable, so findings on the same line keep the order they were added, such as a
  // lone '@' before its extra words.
  std::stable_sort(found.begin(), found.end(),
                   [](const IgnoredText& a, const IgnoredText& b) { return a.line < b.line; });
  return found;
}

}  // namespace melodrome::writer
