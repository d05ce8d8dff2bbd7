/*
 * Rewrites one-line sound definitions in a top-level "# Sounds" section as "## name" blocks.
 * rewrite_one_line_sounds walks the lines with text::Parser and collects each qualifying `name:
 * rest` line in a pending list instead of copying it. The next header, or the end of the text,
 * flushes that list as blocks, so they land just ahead of that header. block_line decides what
 * qualifies by building the block line and parsing it with the sound parser. Refused lines are
 * copied unchanged and recorded in `kept`.
 */
#include "src/writer/sound_upgrade.hpp"

#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "src/text/split.hpp"
#include "src/text/text.hpp"
#include "src/track/sound_parser.hpp"
#include "src/writer/ignored_text.hpp"

namespace melodrome::writer {

namespace {

/// The block line `rest` becomes: itself for a harmonic line, '@' before it
/// for a sample; nothing unless the block holds exactly that and reads every
/// word of it.
std::optional<std::string> block_line(std::string_view rest) {
  // An empty rest has nothing to parse, and a rest that already starts with '@' is refused before
  // any parsing.
  if (rest.empty() || rest.starts_with('@')) return std::nullopt;
  text::TokenStream tokens(rest);
  // Only the first word decides the form: `sample "kick.wav"` becomes `@sample "kick.wav"`, and
  // anything else, such as `sine 1.0`, is tried unchanged as a harmonic line.
  const bool sample = tokens.next() == "sample";
  std::string line(sample ? "@" : "");
  line.append(rest);
  // Words the block would not read disqualify the line, because moving it into a block would drop
  // them.
  if (!sound_line_extra(line).empty()) return std::nullopt;
  const std::string_view view = line;
  // The candidate is parsed as the whole body of a one-line block.
  auto sound = track::parse_sound(std::span<const std::string_view>(&view, 1));
  if (!sound) return std::nullopt;
  const std::size_t harmonics = sound->harmonics.size();
  const std::size_t samples = sound->samples.size();
  // The counts are taken before the lists are cleared, so that comparing with a default Sound
  // shows whether the line set anything besides one harmonic or one sample zone.
  sound->harmonics.clear();
  sound->samples.clear();
  if (!(*sound == song::Sound{}) || harmonics + samples != 1) return std::nullopt;
  return line;
}

}  // namespace

std::string message(const NotRewritten& line) {
  return fmt::format(
      "line {}: cannot rewrite '{}': '{}' is neither one harmonic line nor 'sample \"<file>\"' with an optional "
      "pitch range",
      line.line, line.text, line.rest);
}

SoundUpgrade rewrite_one_line_sounds(std::string_view text) {
  SoundUpgrade upgrade;
  std::string& out = upgrade.text;
  out.reserve(text.size());
  std::vector<std::pair<std::string, std::string>> blocks;
  // Each pending entry becomes "## name", its line and a blank line, and the list is emptied so no
  // block is written twice.
  const auto flush = [&] {
    for (const auto& [name, line] : blocks) out += fmt::format("## {}\n{}\n\n", name, line);
    blocks.clear();
  };

  text::Parser parser;
  bool in_sounds = false;
  std::size_t number = 0;
  const auto lines = text::split_lines(text);
  for (const std::string_view raw : lines) {
    ++number;
    const auto read = parser.line(raw);
    if (read && std::holds_alternative<text::Parser::Header>(*read)) {
      flush();
      // Collection happens only directly under "# Sounds". A "## block" inside it has a path of
      // length two, so it flushes the pending blocks ahead of itself and ends collection.
      in_sounds = parser.path().size() == 1 && parser.path().front() == "Sounds";
    } else if (read && in_sounds) {
      const std::string_view line = text::trim(raw);
      const std::size_t colon = line.find(':');
      const std::string_view name = line.substr(0, colon);
      // A line needs a colon and a non-empty name without white space. Otherwise it is copied
      // unchanged and not listed in `kept`.
      if (colon != std::string_view::npos && !name.empty() && text::find_space_at(name, 0) == std::string_view::npos) {
        const std::string_view rest = text::trim(line.substr(colon + 1));
        if (auto body = block_line(rest)) {
          blocks.emplace_back(std::string(name), std::move(*body));
          // Skipping the copy removes the original line; its block is written at the next flush.
          continue;
        }
        upgrade.kept.push_back(NotRewritten{number, std::string(line), std::string(rest)});
      }
    }
    out.append(raw);
    // A last line without a line feed stays without one.
    if (number < lines.size() || text.ends_with('\n')) out += '\n';
  }
  // If the copied text ended without a line feed, one is added so that the first "##" header
  // starts its own line.
  if (!blocks.empty() && !out.empty() && !out.ends_with('\n')) out += '\n';
  flush();
  return upgrade;
}

}  // namespace melodrome::writer
