#pragma once
/// Whole-document checks: every problem of a loaded track document found in
/// one pass, each with the file and document line it comes from. Loading is
/// the renderer's own; the checks only read what it built.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/text/parse_error.hpp"
#include "src/check/issues.hpp"

namespace melodrome::check {

struct Diagnostic {
  /// The document holding the line: the input as given, or an import as the
  /// loader resolved it against the input's folder.
  std::string path;
  std::size_t line = 0;
  Issue issue;
};

struct Report {
  /// In document order: the input's problems by line, then each import's in
  /// the order the imports were loaded.
  std::vector<Diagnostic> diagnostics;
  std::size_t errors = 0;
  std::size_t warnings = 0;
};

/// Loads `input` exactly as the renderer does and checks everything in it:
/// every song, every placement and every imported document. A document that
/// cannot be loaded gives the loader's own error.
std::expected<Report, text::ParseError> check_file(const std::filesystem::path& input);

/// A document the loader stops at, as the checker reports a problem: at the
/// line of the document (or of the import) where the mistake is, ending with
/// the closest word the grammar knows. Nothing when the failure names no
/// line of a block.
std::optional<Diagnostic> load_failure(const std::string& input, const text::ParseError& error);

/// "{path}:{line}: error: {message}" or "{path}:{line}: warning: {message}".
std::string format_line(const Diagnostic& diagnostic);

/// "{} errors, {} warnings", with "1 error" and "1 warning" in the singular.
std::string summary_line(const Report& report);

}  // namespace melodrome::check
