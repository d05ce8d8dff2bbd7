#pragma once
/// Reads the text of the entry document and of its imports.

#include <filesystem>
#include <string>

#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// The whole file as UTF-8 text. "std:" paths and URLs are refused (there are
/// no built-in documents and nothing is downloaded); a missing, unreadable or
/// non-UTF-8 file gives `ImportRead` with the operating system's reason.
Parsed<std::string> read_source(const std::filesystem::path& path);

}  // namespace melodrome::track
