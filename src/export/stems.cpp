#include "src/export/stems.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "src/text/file.hpp"
#include "src/text/result.hpp"
#include "src/export/wav_writer.hpp"

namespace melodrome::exporter {

std::string stem_file_name(std::size_t position, std::string_view layer_name) {
  // A layer name never reaches outside the directory: separators become '-'.
  std::string name(layer_name);
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '\\', '-');
  return fmt::format("{:02} {}.wav", position, name);
}

std::expected<std::vector<std::filesystem::path>, ExportError> write_stems(std::span<const std::vector<float>> stems,
                                                                           std::span<const std::string> layer_names,
                                                                           const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return text::fail(ExportError{CreateFile{error.message()}});

  std::vector<std::filesystem::path> written;
  const std::size_t count = std::min(stems.size(), layer_names.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (stems[i].empty()) continue;  // a silent layer keeps its number but gets no file
    auto path = directory / text::path_from_utf8(stem_file_name(i + 1, layer_names[i]));
    if (auto wrote = write_wav(stems[i], path); !wrote) return text::fail(std::move(wrote.error()));
    written.push_back(std::move(path));
  }
  return written;
}

}  // namespace melodrome::exporter
