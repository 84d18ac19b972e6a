/*
 * Steps a directory_iterator through one folder and copies the current entry into a FileInfo,
 * whose methods query it with error codes instead of exceptions. The constructor and advance()
 * both finish with takeEntry(), which keeps the copy in step with the iterator. When either fails,
 * it stores an error and sets the iterator to the end value, so a caller's loop stops and
 * errorCode() tells a failure from a normal end.
 */
#include "common/file_enumerator.h"

#include <chrono>
#include <limits>
#include <system_error>

namespace common {

bool FileEnumerator::FileInfo::isDirectory() const {
  std::error_code error;
  // On an error the result is false, so an entry that cannot be examined counts as no folder.
  return entry_.is_directory(error);
}

uint64_t FileEnumerator::FileInfo::size() const {
  constexpr uint64_t kUnknownSize = std::numeric_limits<uint64_t>::max();
  std::error_code error;
  if (!entry_.is_regular_file(error) || error)
    return kUnknownSize;
  const uintmax_t size = entry_.file_size(error);
  return error ? kUnknownSize : static_cast<uint64_t>(size);
}

std::filesystem::path FileEnumerator::FileInfo::name() const {
  return entry_.path().filename();
}

std::string FileEnumerator::FileInfo::u8name() const {
  return name().string();
}

int64_t FileEnumerator::FileInfo::lastWriteTime() const {
  std::error_code error;
  const std::filesystem::file_time_type time = entry_.last_write_time(error);
  if (error)
    return 0;
  // The file clock may have its own epoch, so the time is converted to the system clock before
  // seconds are counted.
  const auto system_time = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration_cast<std::chrono::seconds>(system_time.time_since_epoch()).count();
}

FileEnumerator::FileEnumerator(const std::filesystem::path& root_path) {
  std::error_code error;
  it_ = std::filesystem::directory_iterator(root_path, error);
  if (error) {
    error_code_ = proto::FILE_ERROR_ACCESS_DENIED;
    it_ = std::filesystem::directory_iterator();
    return;
  }
  takeEntry();
}

FileEnumerator::~FileEnumerator() = default;

bool FileEnumerator::isAtEnd() const {
  return it_ == std::filesystem::directory_iterator();
}

void FileEnumerator::advance() {
  if (isAtEnd())
    return;
  std::error_code error;
  it_.increment(error);
  if (error) {
    error_code_ = proto::FILE_ERROR_ACCESS_DENIED;
    it_ = std::filesystem::directory_iterator();
    return;
  }
  takeEntry();
}

void FileEnumerator::takeEntry() {
  // The end iterator must not be dereferenced; file_info_ then still holds the previous entry.
  if (!isAtEnd())
    file_info_.entry_ = *it_;
}

}  // namespace common
