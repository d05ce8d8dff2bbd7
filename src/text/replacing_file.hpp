#pragma once
/// A file that takes the place of another only once it is whole: written
/// beside its target under a temporary name, then renamed over it. A failure
/// on the way never leaves half a file under the target's name, and never
/// destroys what was there before.

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "src/text/file.hpp"

namespace melodrome::text {

class ReplacingFile {
 public:
  /// Creates (or truncates a leftover) `<target>.part` for writing.
  static std::expected<ReplacingFile, std::error_code> create(const std::filesystem::path& target);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  /// A file never committed is closed and removed; the target stays as it was.
  ~ReplacingFile();

  std::FILE* get() const { return file_.get(); }
  const std::filesystem::path& temporary() const { return temporary_; }

  /// Asks the system to start storing what was written so far. A large
  /// file otherwise waits in memory and is stored all at once when it
  /// replaces its target, while the program waits. Errors show at `commit`.
  void start_storing();

  /// Closes the file, checking that everything reached the system; the
  /// file stays under its temporary name until `commit`. For callers that
  /// tell a failure to store the data from a failure to put the file in place.
  std::expected<void, std::error_code> close();

  /// Closes the file (unless `close` did), then renames it over the target,
  /// which keeps the permissions it had.
  std::expected<void, std::error_code> commit();

 private:
  ReplacingFile(File file, std::filesystem::path target, std::filesystem::path temporary);

  File file_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

/// Writes `text` as the whole of `target`, through a `ReplacingFile`.
std::expected<void, std::error_code> write_whole_file(const std::filesystem::path& target, std::string_view text);

}  // namespace melodrome::text
