/*
 * Reads "@import" lines out of a prelude, works out where each named target lies, and gives the
 * key under which it counts as loaded. parse_imports only records what each line says.
 * resolve_import_path joins a relative target onto the importing file's base: as text with one '/'
 * for a URL base, with path append otherwise. cache_key then makes two spellings of one local file
 * compare equal.
 */
#include "src/text/imports.hpp"

#include <system_error>

#include "src/text/file.hpp"
#include "src/text/text.hpp"

namespace melodrome::text {

std::vector<ImportLine> parse_imports(std::span<const std::string> lines) {
  constexpr std::string_view kDirective = "@import ";
  std::vector<ImportLine> imports;
  for (const auto& line : lines) {
    // Only an exact "@import " at column 0 counts, so leading blanks or a tab after the word make
    // the line ordinary text.
    if (!std::string_view(line).starts_with(kDirective)) continue;
    TokenStream words(std::string_view(line).substr(kDirective.size()));
    const auto path = words.next();
    if (!path) continue;
    ImportLine import{std::string(*path), std::nullopt, false};
    while (const auto word = words.next()) {
      // "as" takes the next word whatever it is, so "as refresh" sets the alias to "refresh" and
      // leaves the flag unset. Unknown words are skipped.
      if (*word == "as") {
        // "as" as the last word leaves the import without an alias.
        const auto alias = words.next();
        import.alias = alias ? std::optional<std::string>(*alias) : std::nullopt;
      } else if (*word == "refresh") {
        import.refresh = true;
      }
    }
    imports.push_back(std::move(import));
  }
  return imports;
}

bool has_scheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  // find('/') is npos when there is no slash, and npos exceeds every index. So "std:drums" and
  // "C:/x" (colon 1 < slash 2) count, and "a/b:c" does not.
  return colon != std::string_view::npos && colon < text.find('/');
}

bool is_url(std::string_view text) { return text.find("://") != std::string_view::npos; }

std::filesystem::path resolve_import_path(const std::optional<std::filesystem::path>& base, std::string_view path) {
  const std::filesystem::path target = path_from_utf8(path);
  if (has_scheme(path) || target.is_absolute() || !base) return target;
  const std::string base_text = utf8_of(*base);
  if (is_url(base_text)) {
    const std::size_t end = base_text.find_last_not_of('/');
    std::string joined = base_text.substr(0, end == std::string::npos ? 0 : end + 1);
    joined += '/';
    joined += path;
    return path_from_utf8(joined);
  }
  return *base / target;
}

std::filesystem::path cache_key(const std::filesystem::path& path) {
  if (is_url(utf8_of(path))) return path;
  std::error_code error;
  // The error_code overload reports failure instead of throwing; any failure or empty result falls
  // back to the path as given.
  auto canonical = std::filesystem::weakly_canonical(path, error);
  if (error || canonical.empty()) return path;
  return canonical;
}

}  // namespace melodrome::text
