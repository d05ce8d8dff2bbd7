#pragma once
/// A loaded track document, ready to render.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "sections/parse_error.hpp"

namespace melodrome::track {

struct SongProgram {
  std::string entry;  ///< the name of the song to render
  std::optional<std::filesystem::path> base_directory;

  static std::expected<SongProgram, sections::ParseError> load(const std::filesystem::path& path);
};

}  // namespace melodrome::track
