#pragma once
/// Reads the text of the entry document and of its imports.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "src/track/parse_error.hpp"

namespace melodrome::track {

/// The whole file as UTF-8 text. "std:" paths and URLs are refused (there are
/// no built-in documents and nothing is downloaded); a missing, unreadable or
/// non-UTF-8 file gives `ImportRead` with the operating system's reason.
Parsed<std::string> read_source(const std::filesystem::path& path);

/// The bytes of a file, or the reason they cannot be had: where a document
/// comes from when it is not the disk (a game's asset pack).
using ReadBytes = std::function<std::expected<std::string, std::string>(const std::filesystem::path&)>;

/// `read_source` with the bytes from `read` (the disk when it is empty).
Parsed<std::string> read_source(const std::filesystem::path& path, const ReadBytes& read);

}  // namespace melodrome::track
