#pragma once
/// Files and their names as the rest of the program sees them: an open C
/// file that closes itself (the decoders and writers hand these to outside
/// libraries), and paths made from and written as UTF-8 text, whatever the
/// system's own encoding of file names.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace melodrome::text {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// Closed when it goes out of scope; call `std::fclose(file.release())`
/// where the result of closing matters.
using File = std::unique_ptr<std::FILE, FileClose>;

/// Opens `path` with the C library's `mode` ("rb", "wb"). On Windows the
/// file is opened by its wide name, so any name works.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

/// The path a UTF-8 text names (a document's words, the command line).
std::filesystem::path path_from_utf8(std::string_view text);

/// The path as UTF-8 text, for messages and for the document model.
std::string utf8_of(const std::filesystem::path& path);

}  // namespace melodrome::text
