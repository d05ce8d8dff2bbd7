/*
 * Opens files and converts paths to and from UTF-8 text; on Windows the path and mode go to the
 * wide-character open, elsewhere to std::fopen.
 */
#include "src/text/file.hpp"

#include <cstring>

namespace melodrome::text {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::filesystem::path path_from_utf8(std::string_view text) {
  // The bytes are copied unchanged as UTF-8 code units.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace melodrome::text
