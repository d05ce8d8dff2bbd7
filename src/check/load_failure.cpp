/*
 * Turns a loader error into a checker diagnostic carrying a `LoadFailed` issue. `load_failure`
 * visits the error: an import error recurses with the imported file's path and inner error, a
 * `SectionAt` error keeps the document's line, and a `Section` error turns the block's line into a
 * document line. Any other error kind gives no diagnostic. `failed` builds the issue from the
 * loader's text. It marks clause order for "extra tokens after condition" and looks for a
 * suggestion when the text names a word the loader does not know.
 */
#include <fmt/format.h>

#include <array>
#include <span>
#include <utility>

#include "src/check/check.hpp"
#include "src/text/result.hpp"
#include "src/text/suggest.hpp"
#include "src/track/known_words.hpp"

namespace melodrome::check {

namespace {

/// The line a text's "line N: " prefix names, and the text after it.
std::optional<std::pair<std::size_t, std::string_view>> line_prefix(std::string_view text) {
  constexpr std::string_view kLine = "line ";
  if (!text.starts_with(kLine)) return std::nullopt;
  std::size_t end = kLine.size();
  std::size_t line = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') line = line * 10 + (text[end++] - '0');
  if (end == kLine.size() || text.substr(end, 2) != ": ") return std::nullopt;
  return std::pair{line, text.substr(end + 2)};
}

/// The loader's words for a word it does not know, with the words it does.
struct UnknownWord {
  std::string_view what;
  std::span<const std::string_view> known;
};
constexpr std::array<UnknownWord, 5> kUnknownWords = {{
    {"sound directive", track::kSoundDirectives},
    {"layer directive", track::kLayerDirectives},
    {"global directive", track::kSongDirectives},
    {"effect", track::kEffects},
    {"comparison", track::kComparisons},
}};

LoadFailed failed(std::string_view text) {
  // Only that exact text sets `clause_order`; every other text leaves it false.
  LoadFailed failure{std::string(text), std::nullopt, text == "extra tokens after condition"};
  for (const UnknownWord& word : kUnknownWords) {
    const std::string prefix = fmt::format("unknown {} '", word.what);
    // The text must be "unknown <what> '<name>'" whole; the name is what lies between the opening
    // quote and the final one.
    if (!text.starts_with(prefix) || !text.ends_with('\'')) continue;
    const std::string_view name = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    failure.suggestion = text::suggestion(name, word.known);
  }
  return failure;
}

}  // namespace

std::optional<Diagnostic> load_failure(const std::string& input, const text::ParseError& error) {
  return std::visit(
      text::Overloaded{
          [&](const text::Import& e) -> std::optional<Diagnostic> { return load_failure(e.path, *e.source); },
          [&](const text::SectionAt& e) -> std::optional<Diagnostic> {
            // The block's own line number repeats what the document's says.
            const auto inner = line_prefix(e.source.text);
            // Without an inner prefix, the whole text is used.
            return Diagnostic{input, e.line, failed(inner ? inner->second : std::string_view(e.source.text))};
          },
          [&](const text::Section& e) -> std::optional<Diagnostic> {
            const auto inner = line_prefix(e.source.text);
            if (e.block_start == 0 || !inner || inner->first == 0) return std::nullopt;
            return Diagnostic{input, e.block_start + inner->first - 1, failed(inner->second)};
          },
          [](const auto&) -> std::optional<Diagnostic> { return std::nullopt; },
      },
      static_cast<const text::ParseError::variant&>(error));
}

}  // namespace melodrome::check
