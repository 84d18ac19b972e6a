/*
 * Lists local files and folders and serves their contents on request. describe() clears the old
 * list, walks the given paths and returns the serialized descriptors. answerFileContents() then
 * takes a request that names an entry by its position in that list, fetches the data and reports
 * the upload through callbacks. Positions hold only until the next describe() or reset(), so a
 * request must refer to the latest list. Nothing here takes a lock, so calls on one object must
 * not overlap.
 */
#include "common/local_file_list.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/files/file_util.h"
#include "proto/wire_limits.h"

namespace common {

namespace {

constexpr uint32_t kDescriptorFlags =
    proto::FileDescriptor::FD_FLAGS_ATTRIBUTES | proto::FileDescriptor::FD_FLAGS_WRITESTIME |
    proto::FileDescriptor::FD_FLAGS_FILESIZE | proto::FileDescriptor::FD_FLAGS_SHOWPROGRESSUI;
// 100-ns ticks from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;

}  // namespace

void LocalFileList::reset() {
  tracking_ = false;
  tracked_index_ = 0;
  tracked_bytes_ = 0;
  entries_.clear();
}

void LocalFileList::processFileName(std::string_view path) {
  // Names begin at the item's own last path component, so items below a folder keep the folder in
  // their names. For "/home/u/docs" name_start is 8, and "/home/u/docs/a.txt" is listed as
  // "docs/a.txt".
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  if (!addToFileInfoList(path, path.substr(name_start)))
    return;
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::path(path), error))
    return;
  std::filesystem::recursive_directory_iterator it(std::filesystem::path(path),
                                                   std::filesystem::directory_options::none, error);
  // The walk gives a folder before its contents, so a parent has a lower index than its children.
  // A symbolic link to a folder met on the way is listed but not entered.
  for (const std::filesystem::recursive_directory_iterator end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().string();
    if (entry.size() <= name_start)
      break;
    if (!addToFileInfoList(entry, std::string_view(entry).substr(name_start)))
      break;
  }
}

bool LocalFileList::addToFileInfoList(std::string_view path, std::string_view name) {
  const std::string file(path);
  struct stat status;
  // stat() follows symbolic links, so a link is listed with the type, size and time of its target.
  if (::stat(file.c_str(), &status) != 0)
    return false;
  Entry entry;
  entry.path = file;
  proto::FileDescriptor& descriptor = entry.descriptor;
  descriptor.set_flags(kDescriptorFlags);
  // A time before 1970 is negative and would wrap in the cast to unsigned, so it is not set. One
  // second after the epoch gives 116444736010000000.
  if (status.st_mtime >= 0) {
    descriptor.set_last_write_time(static_cast<uint64_t>(status.st_mtime) * kTicksPerSecond +
                                   kUnixEpochTicks);
  }
  const bool folder = S_ISDIR(status.st_mode);
  descriptor.set_attributes(folder ? proto::FileDescriptor::FILE_ATTR_DIRECTORY
                                   : proto::FileDescriptor::FILE_ATTR_NORMAL);
  if (!folder) {
    // The descriptor carries the size in two 32-bit halves: 5 GiB (5368709120) gives high 1 and
    // low 1073741824. A folder keeps the default size of 0.
    entry.size = static_cast<uint64_t>(status.st_size);
    descriptor.set_file_size_high(static_cast<uint32_t>(entry.size >> 32));
    descriptor.set_file_size_low(static_cast<uint32_t>(entry.size & 0xFFFFFFFFu));
  }
  descriptor.set_file_name(std::string(name));
  entries_.push_back(std::move(entry));
  return true;
}

proto::FileDescriptorList LocalFileList::descriptors() const {
  proto::FileDescriptorList list;
  for (const Entry& entry : entries_)
    *list.add_descriptors() = entry.descriptor;
  return list;
}

std::optional<std::string> LocalFileList::getFileContents(
    const proto::FileContentsRequest& request) const {
  const int32_t index = request.list_index();
  if (index < 0 || static_cast<size_t>(index) >= entries_.size())
    return std::nullopt;
  const Entry& entry = entries_[static_cast<size_t>(index)];
  switch (request.flags()) {
    case proto::FileContentsRequest::FILECONTENTS_RANGE: {
      // An answer above the message limit could not be sent; nothing is read for it.
      if (request.size() > proto::kMaxFileContentsAnswerSize)
        return std::nullopt;
      std::string data;
      if (!base::readFileRange(entry.path, &data, request.position(), request.size()))
        return std::nullopt;
      return data;
    }
    // This is the size noted when the list was made, not a fresh one. The low byte goes first: 258
    // gives 2, 1 and six zero bytes.
    case proto::FileContentsRequest::FILECONTENTS_SIZE: {
      std::string data(8, '\0');
      for (int i = 0; i < 8; ++i)
        data[static_cast<size_t>(i)] = static_cast<char>((entry.size >> (8 * i)) & 0xFF);
      return data;
    }
    default:
      return std::nullopt;
  }
}

// The first answer for a file reports its start, and also its end if it covers the whole file;
// otherwise the tracking begins with that length. For a file of 100 bytes sent as 40, 40 and 20,
// the reports are start, progress(80) and end.
void LocalFileList::trackUpload(int32_t index, uint64_t length, const UploadReport& report) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size())
    return;
  const Entry& entry = entries_[static_cast<size_t>(index)];
  if (tracking_ && tracked_index_ == index) {
    tracked_bytes_ += length;
    if (tracked_bytes_ < entry.size) {
      report.progress(tracked_bytes_);
      return;
    }
    report.end();
    return;
  }
  report.start(entry.descriptor.file_name(), entry.size);
  if (length >= entry.size) {
    report.end();
    return;
  }
  tracking_ = true;
  tracked_index_ = index;
  tracked_bytes_ = length;
}

std::string LocalFileList::describe(const std::vector<std::string>& paths) {
  // The tracked index refers to the old list, so the tracking has to go together with the entries.
  reset();
  for (const std::string& path : paths)
    processFileName(path);
  return descriptors().SerializeAsString();
}

void LocalFileList::answerFileContents(const proto::FileContentsRequest& request,
                                       const UploadReport& report,
                                       proto::FileContentsResponse* response) {
  std::optional<std::string> data = getFileContents(request);
  if (!data) {
    response->set_result(proto::FileContentsResponse::RESULT_FAIL);
    return;
  }
  // The length has to be taken before the data is moved into the response below.
  trackUpload(request.list_index(), data->size(), report);
  response->set_result(proto::FileContentsResponse::RESULT_OK);
  response->set_data(std::move(*data));
}

}  // namespace common
