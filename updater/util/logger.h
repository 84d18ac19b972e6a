#ifndef UPDATER_UTIL_LOGGER_H_
#define UPDATER_UTIL_LOGGER_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "updater/native/util/files/path.h"
#include "updater/util/log_date_time.h"

namespace com::quorvex::updater::util {

// Appends the command's lines to the log file that --logDir names. Every call opens, appends to
// and closes the file, so lines are on disk when it returns. At 10 MiB the next line goes to a
// new "log_<date> <time>.log" beside it, and the folder keeps only the 15 newest log files.
class Logger {
 public:
  using Clock = std::function<LogDateTime()>;

  static constexpr int64_t kMaxLogFileSize = 10485760;
  static constexpr size_t kMaxLogFiles = 15;

  // The process-wide logger.
  static Logger& instance();

  // A logger of its own; `out` receives the failure lines ("Failed to open log file ...").
  explicit Logger(FILE* out = stdout, Clock clock = &LogDateTime::localNow);

  // The file to append to (a relative path is taken against the working directory). Roll-over
  // files are created beside it.
  void setLogPath(const std::string& path);
  const std::optional<native::util::files::Path>& logPath() const { return log_path_; }

  // Appends "<time stamp>: <message>\n"; nothing when no path is set. A failure never stops
  // the caller: it is reported on standard output and the next call tries again.
  void log(const std::string& message);

  int64_t maxLogFileSize() const { return max_log_file_size_; }
  size_t maxLogFiles() const { return max_log_files_; }

 private:
  void rollOverIfFull();
  void manageLogFiles();

  FILE* out_;
  Clock clock_;
  std::optional<native::util::files::Path> log_path_;
  // The file that --logDir named; it counts as a log file when pruning.
  std::optional<native::util::files::Path> named_path_;
  int64_t max_log_file_size_ = kMaxLogFileSize;
  size_t max_log_files_ = kMaxLogFiles;
};

}  // namespace com::quorvex::updater::util

#endif  // UPDATER_UTIL_LOGGER_H_
