/*
 * Appends stamped lines to a log file and limits the size and number of such files. After a
 * successful write, log() lets rollOverIfFull move log_path_ to a new file and manageLogFiles
 * delete the oldest ones. named_path_ stays at the path given to setLogPath, so the clean-up still
 * knows that file after a roll-over. Without a path, messages are dropped.
 */
#include "updater/util/logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "updater/native/util/files/directory.h"
#include "updater/native/util/files/file.h"
#include "updater/util/console.h"

namespace com::quorvex::updater::util {

namespace files = com::quorvex::native::util::files;

namespace {

bool isLogFileName(const std::string& name) {
  // The minimum of 8 keeps prefix and suffix from overlapping; "log_.log" is the shortest match.
  return name.size() >= 8 && name.compare(0, 4, "log_") == 0 &&
         name.compare(name.size() - 4, 4, ".log") == 0;
}

}  // namespace

Logger& Logger::instance() {
  static Logger logger;
  return logger;
}

Logger::Logger(FILE* out, Clock clock) : out_(out), clock_(std::move(clock)) {}

void Logger::setLogPath(const std::string& path) {
  log_path_.emplace(path);
  named_path_ = log_path_;
}

void Logger::log(const std::string& message) {
  if (!log_path_) {
    return;
  }
  const std::string& path = log_path_->fullPath();
  files::File file(path);
  if (!files::platform::PathPlatform::exist(path)) {
    file.createRecursive();
  }
  if (!file.open("a")) {
    Console::printLine(out_, "Failed to open log file " + path);
    return;
  }
  const std::string line = clock_().logStamp() + ": " + message + "\n";
  bool ok = file.platform().write(line);
  int err = errno;
  // Buffered text may reach the disk only at the close, so a write counts as done only when both
  // succeed.
  const bool closed = file.close();
  if (ok && !closed) {
    err = errno;
  }
  ok = ok && closed;
  if (!ok) {
    Console::printLine(
        out_, std::string("Failed to write log: ") + (err != 0 ? std::strerror(err) : "null"));
    return;
  }
  rollOverIfFull();
  manageLogFiles();
}

void Logger::rollOverIfFull() {
  // Measured after the write, so a file can pass the limit by its last line; the next message goes
  // to the new file.
  if (files::platform::PathPlatform::size(log_path_->fullPath()) < max_log_file_size_) {
    return;
  }
  const std::string folder = log_path_->parentPath();
  log_path_.emplace(files::Path::join(folder, clock_().rollOverFileName()));
  // A roll-over in the same second names the same file again: append to it, never truncate.
  files::File next(log_path_->fullPath());
  if (files::Directory(log_path_->parentPath()).createRecursive()) {
    next.createIfMissing();
  }
}

void Logger::manageLogFiles() {
  struct Entry {
    std::string path;
    int64_t modified;
  };
  files::Directory folder(log_path_->parentPath());
  if (!folder.open()) {
    return;
  }
  std::vector<Entry> entries;
  folder.walk([&](const files::Path& entry) {
    // The named file may be called anything, so it is matched by its full path.
    const bool named = named_path_ && entry.fullPath() == named_path_->fullPath();
    if (!named && !isLogFileName(entry.name())) {
      return;
    }
    struct stat st {};
    if (::stat(entry.fullPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return;
    }
    entries.push_back({entry.fullPath(), static_cast<int64_t>(st.st_mtime)});
  });
  folder.close();
  if (entries.size() <= max_log_files_) {
    return;
  }
  // Oldest first; files with the same second keep the order of the walk. With 7 files and a limit
  // of 5, the first 2 are removed.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
  const size_t excess = entries.size() - max_log_files_;
  for (size_t i = 0; i < excess; ++i) {
    files::File(entries[i].path).remove();
  }
}

}  // namespace com::quorvex::updater::util
