#pragma once
/// "@import" lines and the paths they name: reading the lines of a prelude,
/// resolving a target against the importing file's directory, and the key
/// under which an import counts as already loaded.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace melodrome::text {

/// One "@import <path> [as <alias>] [refresh]" line.
struct ImportLine {
  /// The import target as written.
  std::string path;
  /// The prefix for names that collide with the importing document's.
  std::optional<std::string> alias;
  bool refresh = false;

  friend bool operator==(const ImportLine&, const ImportLine&) = default;
};

/// The import lines among `lines`, in order. A line is one only when it starts
/// with "@import " (one ordinary space) at its first column and names a path.
std::vector<ImportLine> parse_imports(std::span<const std::string> lines);

/// A ':' before the first '/' (or anywhere when there is none): "std:drums",
/// URLs, drive letters.
bool has_scheme(std::string_view text);
/// Contains "://".
bool is_url(std::string_view text);

/// Where an import target lies: unchanged when it has a scheme, is absolute or
/// there is no base; appended with one '/' to a URL base; else base / path.
std::filesystem::path resolve_import_path(const std::optional<std::filesystem::path>& base,
                                          std::string_view path);

/// The key under which a resolved import counts as visited: a URL unchanged,
/// else the canonical absolute form (links and "." / ".." resolved, as far as
/// the file system allows), else the path unchanged. Never throws.
std::filesystem::path cache_key(const std::filesystem::path& path);

/// Supplies the text of a resolved import, or nothing to skip it silently.
/// The flag says whether the import asked for a fresh copy.
using Fetch = std::function<std::optional<std::string>(const std::filesystem::path&, bool refresh)>;

/// Cache keys of every import attempted during one resolution, at any depth.
using VisitedImports = std::set<std::filesystem::path>;

}  // namespace melodrome::text
