#include "src/track/source_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "src/text/file.hpp"
#include "src/text/imports.hpp"
#include "src/text/platform.hpp"
#include "src/text/text.hpp"

namespace melodrome::track {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

Parsed<std::string> read_source(const std::filesystem::path& path) { return read_source(path, {}); }

Parsed<std::string> read_source(const std::filesystem::path& path, const ReadBytes& read) {
  const std::string text = text::utf8_of(path);
  if (text.size() >= 4 && text.starts_with("std:")) {
    return fail(ImportRead{path, "unknown std import (enable the 'std-instruments' feature)"});
  }
  if (text::is_url(text)) {
    return fail(ImportDownload{text, "the 'online' feature is disabled"});
  }

  if (read) {
    auto bytes = read(path);
    if (!bytes) return fail(ImportRead{path, std::move(bytes.error())});
    if (!text::is_valid_utf8(*bytes)) return fail(ImportRead{path, "stream did not contain valid UTF-8"});
    return std::move(*bytes);
  }

  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail(ImportRead{path, os_error(EISDIR)});
  errno = 0;
  const text::File file(text::open_file(path, "rb"));
  if (!file) return fail(ImportRead{path, os_error(errno ? errno : EIO)});

  // Read straight into a text sized from the file, so a large document is
  // neither copied through a buffer, nor cleared before it is read, nor moved
  // as the text grows; a file that grows meanwhile is read on to its end.
  std::string content;
  const auto size = std::filesystem::file_size(path, ec);
  std::size_t filled = 0;
  std::size_t wanted = ec ? std::size_t{65536} : static_cast<std::size_t>(size) + 1;
  while (true) {
    content.resize_and_overwrite(wanted, [&](char* data, std::size_t room) {
      text::advise_large_pages(data, room);
      filled += std::fread(data + filled, 1, room - filled, file.get());
      return filled;
    });
    if (filled < wanted) break;
    wanted *= 2;
  }
  if (std::ferror(file.get())) return fail(ImportRead{path, os_error(errno ? errno : EIO)});
  if (!text::is_valid_utf8(content)) return fail(ImportRead{path, "stream did not contain valid UTF-8"});
  return content;
}

}  // namespace melodrome::track
