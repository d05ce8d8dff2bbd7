/*
 * Writes a new file as "<target>.part" and renames it over the target only on commit. The caller
 * writes through get(), may call start_storing and close, then calls commit. An empty temporary_
 * marks a file that was committed or moved from, so the destructor leaves it alone. Any other
 * object is closed and its .part removed.
 */
#include "src/text/replacing_file.hpp"

#include <cerrno>
#include <utility>


#include "src/text/platform.hpp"
#include "src/text/result.hpp"

namespace melodrome::text {

namespace {

// Some failures leave errno at 0, and EIO stands in then so the error code never reads as success.
std::error_code last_error() { return {errno ? errno : EIO, std::generic_category()}; }

}  // namespace

ReplacingFile::ReplacingFile(File file, std::filesystem::path target, std::filesystem::path temporary)
    : file_(std::move(file)), target_(std::move(target)), temporary_(std::move(temporary)) {}

std::expected<ReplacingFile, std::error_code> ReplacingFile::create(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary += ".part";
  // Cleared first so that a stale errno from earlier calls is not reported as this failure.
  errno = 0;
  File file(open_file(temporary, "wb"));
  if (!file) return fail(last_error());
  return ReplacingFile(std::move(file), target, std::move(temporary));
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})) {}

ReplacingFile::~ReplacingFile() {
  // After close() alone file_ is null but temporary_ is set, so the .part is still removed.
  if (!file_ && temporary_.empty()) return;  // committed, or moved from
  file_.reset();
  std::error_code ignored;
  std::filesystem::remove(temporary_, ignored);
}

void ReplacingFile::start_storing() { start_writeback(file_.get()); }

std::expected<void, std::error_code> ReplacingFile::close() {
  if (!file_) return {};
  errno = 0;
  // Closing can be the moment the system finds it cannot store the data.
  if (std::fclose(file_.release()) != 0) return fail(last_error());
  return {};
}

std::expected<void, std::error_code> ReplacingFile::commit() {
  if (auto closed = close(); !closed) return closed;
  std::error_code error;
  const auto status = std::filesystem::status(target_, error);
  // The rename's error_code overload clears error on success, so a failed permission copy is not
  // reported.
  if (!error && std::filesystem::exists(status)) std::filesystem::permissions(temporary_, status.permissions(), error);
  std::filesystem::rename(temporary_, target_, error);
  if (error) return fail(error);
  temporary_.clear();
  return {};
}

std::expected<void, std::error_code> write_whole_file(const std::filesystem::path& target, std::string_view text) {
  auto file = ReplacingFile::create(target);
  if (!file) return fail(file.error());
  errno = 0;
  // A short write returns before commit, and the destructor then deletes the .part, leaving the
  // target untouched.
  if (std::fwrite(text.data(), 1, text.size(), file->get()) != text.size()) return fail(last_error());
  return file->commit();
}

}  // namespace melodrome::text
