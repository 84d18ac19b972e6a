/*
 * Builds one line of text per LogMessage and sends it to stderr, to a log file or to both. The
 * constructors write the header, callers stream their text behind it, and the destructor emits the
 * line, so a record appears when its message object ends. Destination and minimum level are
 * atomics read without a lock; folder, limits and open file share one mutex. initLogging() stores
 * the settings and opens the first file, and writeToLogFile() later starts another when the
 * current one is full, closed or failed.
 */
#include "base/logging.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <memory>
#include <mutex>

#include "base/debug.h"
#include "base/endian_util.h"
#include "base/environment.h"
#include "base/platform/executable_path.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util_icu.h"
#include "base/system_time.h"

namespace base {

namespace {

constexpr char kLogLevelVariable[] = "TREVALIN_WVN_LOGS";
constexpr char kDefaultLogFolder[] = "Ostrel-Trevalin";
constexpr uint32_t kExecutablePathBufferSize = 1024;

// Read on every record without the mutex; meant to be set once, before other threads log.
constinit std::atomic<LoggingDestination> g_destination{LOG_TO_STDERR};
constinit std::atomic<LoggingSeverity> g_min_log_level{LOG_WARNING};

// The file side of logging, guarded by |mutex|. Never destroyed, so that records written while
// the process exits still find it.
struct LogFileState {
  std::mutex mutex;
  std::filesystem::path log_dir;
  // In bytes: 2097152. The age below is in days.
  uint64_t max_log_file_size = 2 * 1024 * 1024;
  uint64_t max_log_age = 14;
  // Raised before each use, so the first file gets the number 0.
  int32_t file_counter = -1;
  std::filesystem::path current_file_path;
  std::ofstream log_file;
};

LogFileState& logFileState() {
  static LogFileState* const state = new LogFileState();
  return *state;
}

const char* severityName(LoggingSeverity severity) {
  switch (severity) {
    case LOG_INFO:
      return "I";
    case LOG_WARNING:
      return "W";
    case LOG_ERROR:
      return "E";
    case LOG_FATAL:
      return "F";
    default:
      return "UNKNOWN";
  }
}

std::string_view baseName(std::string_view file) {
  const size_t separator = file.find_last_of("/\\");
  return separator == std::string_view::npos ? file : file.substr(separator + 1);
}

// The default folder lies in a folder that every user can write to: it must be a real directory
// of ours that nobody else can read, or another user could read the logs, or plant a link that
// makes the age clean-up delete files elsewhere.
bool preparePrivateFolder(const std::filesystem::path& folder) {
  // A folder that exists already is no error yet; the checks below decide whether it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  // O_NOFOLLOW refuses a link in the last path component. Owner and mode are then checked on the
  // descriptor, so they describe the folder that was opened even if the name is changed meanwhile.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info = {};
  bool usable = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
  // Tests the bits of group and others. A folder with mode 0755 gives 055 here and is narrowed to
  // 0700; if that fails, the folder is refused.
  if (usable && (info.st_mode & 077) != 0)
    usable = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return usable;
}

bool prepareFolder(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  if (std::filesystem::exists(status))
    return true;
  // Creates the folder only when it is known to be absent. Any other status, such as a lack of
  // permission to look, ends here.
  if (status.type() != std::filesystem::file_type::not_found)
    return false;
  // The error code is judged and not the result, which is also false when the folder already
  // exists.
  std::filesystem::create_directories(folder, error);
  return !error;
}

bool lastWriteTime(const std::filesystem::path& path, int64_t* seconds) {
  struct stat info = {};
  if (::stat(path.c_str(), &info) != 0)
    return false;
  *seconds = info.st_mtim.tv_sec;
  return true;
}

// Deletes every file of |folder| (not its folders) last written more than |max_age_days| before
// |new_file| was.
void deleteOldFiles(const std::filesystem::path& folder,
                    const std::filesystem::path& new_file,
                    uint64_t max_age_days) {
  constexpr uint64_t kSecondsPerDay = 24 * 60 * 60;
  int64_t newest = 0;
  // The new file's own time serves as the present, so all ages are compared by the clock of the
  // file system that stamped the files.
  if (!lastWriteTime(new_file, &newest))
    return;
  // An age beyond the clock's range cannot be reached by any file.
  if (max_age_days >
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / kSecondsPerDay / 2)
    return;
  // With 14 days the limit lies 1209600 seconds before the new file. The check above keeps this
  // product and difference within 64 bits.
  const int64_t limit = newest - static_cast<int64_t>(max_age_days * kSecondsPerDay);

  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // Kept apart from the loop's error, so that one entry that cannot be examined or removed does
    // not end the walk.
    std::error_code entry_error;
    const std::filesystem::path& path = it->path();
    if (std::filesystem::is_directory(path, entry_error))
      continue;
    int64_t written = 0;
    // A file exactly as old as the limit stays. For a link, the time is that of its target, but
    // only the link itself is removed.
    if (lastWriteTime(path, &written) && written < limit)
      std::filesystem::remove(path, entry_error);
  }
}

std::string logFileName(const std::filesystem::path& prefix, int32_t counter) {
  const SystemTime now = SystemTime::now();
  std::ostringstream name;
  // The classic locale keeps grouping marks out of the numbers, where another locale could turn
  // the year into "2,024".
  name.imbue(std::locale::classic());
  // The native string is used because streaming a path puts quotes around it. The fill character
  // persists, but the width holds for one value only and is repeated: month 3 becomes "03". The
  // counter keeps apart files opened by this process at the same moment.
  name << prefix.native() << '-' << std::setfill('0') << std::setw(4) << now.year() << std::setw(2)
       << now.month() << std::setw(2) << now.day() << '-' << std::setw(2) << now.hour()
       << std::setw(2) << now.minute() << std::setw(2) << now.second() << '.' << std::setw(3)
       << now.microsecond() << '.' << counter << ".log";
  return name.str();
}

// Closes the current file and, when files are wanted, opens the next one. Runs under the mutex.
bool openLogFileLocked(LogFileState& state, const std::filesystem::path& prefix) {
  if (state.log_file.is_open()) {
    state.log_file.flush();
    state.log_file.close();
  }
  // Wanting no file counts as success, so initLogging() goes on with stderr alone or with no
  // output.
  if (!(g_destination.load(std::memory_order_relaxed) & LOG_TO_FILE))
    return true;

  ++state.file_counter;

  std::filesystem::path folder = state.log_dir;
  // The strict checks apply only to the default folder; one named in the settings is taken as it
  // is or created.
  if (folder.empty()) {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error || temp.empty())
      return false;
    folder = temp / kDefaultLogFolder;
    if (!preparePrivateFolder(folder))
      return false;
  } else if (!prepareFolder(folder)) {
    return false;
  }

  const std::filesystem::path path = folder / logFileName(prefix, state.file_counter);
  state.log_file.clear();
  state.log_file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!state.log_file.is_open())
    return false;

  // Must follow the opening, since the clean-up measures ages from the new file's time.
  deleteOldFiles(folder, path, state.max_log_age);
  state.current_file_path = path;
  return true;
}

void writeToLogFile(const std::string& text) {
  LogFileState& state = logFileState();
  std::lock_guard lock(state.mutex);
  bool reopen = !state.log_file.is_open() || state.log_file.fail();
  if (!reopen) {
    // The size is checked before the write, so a file can pass the limit by its last record: at
    // 2097151 of 2097152 bytes, a record of 100 bytes still goes into it. A negative position
    // means that the stream cannot tell, which also calls for a new file.
    const std::streamoff position = state.log_file.tellp();
    reopen = position < 0 || static_cast<uint64_t>(position) >= state.max_log_file_size;
  }
  // If no file can be opened, this record does not reach a file, and the next record tries again.
  if (reopen)
    openLogFileLocked(state, logFilePrefix());
  state.log_file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed after every record, so that the text has left the process's buffer before a FATAL
  // record stops it.
  state.log_file.flush();
}

}  // namespace

LoggingSettings::LoggingSettings() {
  std::string value;
  int level = 0;
  // A missing variable or text that stringToInt() rejects keeps the default level. Numbers outside
  // the range move to its nearer end, so one above LOG_FATAL becomes LOG_FATAL.
  if (Environment::get(kLogLevelVariable, &value) && stringToInt(value, &level))
    min_log_level = std::clamp(level, static_cast<int>(LOG_INFO), static_cast<int>(LOG_FATAL));
}

bool initLogging(const LoggingSettings& settings) {
  bool opened = false;
  std::filesystem::path current_file_path;
  {
    LogFileState& state = logFileState();
    std::lock_guard lock(state.mutex);
    // Stored before the file is opened, because openLogFileLocked() reads the destination to
    // decide whether a file is wanted.
    g_destination.store(settings.destination, std::memory_order_relaxed);
    g_min_log_level.store(settings.min_log_level, std::memory_order_relaxed);
    state.log_dir = settings.log_dir;
    state.max_log_file_size = settings.max_log_file_size;
    state.max_log_age = settings.max_log_age;
    opened = openLogFileLocked(state, logFilePrefix());
    // Copied under the mutex, since another thread's record may start a new file and change the
    // path once the lock is released.
    current_file_path = state.current_file_path;
  }
  if (!opened)
    return false;

  // These records must come after the block above: each may enter writeToLogFile(), which takes
  // the same mutex, and locking it twice in one thread would hang.
  LOG(LS_INFO) << "Executable file: " << execFilePath();
  if (settings.destination & LOG_TO_FILE)
    LOG(LS_INFO) << "Logging file: " << current_file_path;
  LOG(LS_INFO) << "Logging level: " << settings.min_log_level;
  LOG(LS_INFO) << "Debugger present: " << (isDebuggerPresent() ? "Yes" : "No");
  LOG(LS_INFO) << "Debug build: No";
  LOG(LS_INFO) << "Little endian: " << (EndianUtil::isLittle() ? "Yes" : "No");
  LOG(LS_INFO) << "Logging started";
  return true;
}

void shutdownLogging() {
  // Written before the lock is taken, for the same reason. The destination stays as it was, so a
  // record logged after the shutdown opens a new file.
  LOG(LS_INFO) << "Logging finished";
  LogFileState& state = logFileState();
  std::lock_guard lock(state.mutex);
  if (state.log_file.is_open()) {
    state.log_file.flush();
    state.log_file.close();
  }
}

bool shouldCreateLogMessage(LoggingSeverity severity) {
  // Levels above LOG_WARNING pass even with LOG_NONE, because the destructor sends them to stderr
  // in any case. The minimum level still applies first.
  return severity >= g_min_log_level.load(std::memory_order_relaxed) &&
         (severity > LOG_WARNING || g_destination.load(std::memory_order_relaxed) != LOG_NONE);
}

std::filesystem::path execFilePath() {
  char buffer[kExecutablePathBufferSize];
  uint32_t size = sizeof(buffer);
  // A path that cannot be queried gives an empty result; log file names then start with the dash
  // that follows the prefix.
  if (!queryExecutablePath(buffer, &size))
    return std::filesystem::path();
  return std::filesystem::path(buffer);
}

std::filesystem::path logFilePrefix() {
  // The last extension is dropped, so "client.bin" gives "client".
  return execFilePath().filename().stem();
}

LogMessage::LogMessage(std::string_view file,
                       int line,
                       std::string_view function,
                       LoggingSeverity severity)
    : severity_(severity) {
  init(file, line, function);
}

LogMessage::LogMessage(std::string_view file,
                       int line,
                       std::string_view function,
                       const char* condition)
    : severity_(LOG_FATAL) {
  init(file, line, function);
  stream_ << "Check failed: " << (condition ? condition : "") << ". ";
}

LogMessage::LogMessage(std::string_view file,
                       int line,
                       std::string_view function,
                       std::string* result)
    : LogMessage(file, line, function, LOG_FATAL, result) {}

LogMessage::LogMessage(std::string_view file,
                       int line,
                       std::string_view function,
                       LoggingSeverity severity,
                       std::string* result)
    : severity_(severity) {
  // Takes ownership of the text, such as makeCheckOpString() returns, and frees it at the end of
  // the constructor. Null is allowed and adds nothing after the prefix.
  const std::unique_ptr<std::string> owned_result(result);
  init(file, line, function);
  stream_ << "Check failed: " << (owned_result ? *owned_result : std::string());
}

LogMessage::~LogMessage() {
  stream_ << '\n';
  // The whole record goes out in one write, so that lines from different threads do not mix.
  const std::string text = stream_.str();
  const LoggingDestination destination = g_destination.load(std::memory_order_relaxed);

  if ((destination & LOG_TO_STDERR) || severity_ >= LOG_ERROR) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
  if (destination & LOG_TO_FILE)
    writeToLogFile(text);

  // Comes last, so that a fatal record has reached its destinations before the process stops.
  if (severity_ == LOG_FATAL) {
    debugBreak();
    // A debugger may continue past the trap; a FATAL record still ends the process.
    __builtin_trap();
  }
}

void LogMessage::init(std::string_view file, int line, std::string_view function) {
  const SystemTime now = SystemTime::now();
  // As with file names, this keeps a line number such as 1024 from being printed as "1,024".
  stream_.imbue(std::locale::classic());
  // The header ends like "W shared_memory.cc:42 create] ". The fill character stays '0'
  // afterwards, so a caller who streams a width of 4 and then 7 gets "0007".
  stream_ << std::setfill('0') << std::setw(2) << now.hour() << ':' << std::setw(2) << now.minute()
          << ':' << std::setw(2) << now.second() << '.' << std::setw(3) << now.microsecond() << ' '
          << reinterpret_cast<const void*>(::pthread_self()) << ' ' << severityName(severity_)
          << ' ' << baseName(file) << ':' << line << ' ' << function << "] ";
}

ErrorLogMessage::ErrorLogMessage(std::string_view file,
                                 int line,
                                 std::string_view function,
                                 LoggingSeverity severity,
                                 SystemError error)
    : error_(error), log_message_(file, line, function, severity) {}

ErrorLogMessage::~ErrorLogMessage() {
  // Members are destroyed after this body, so the error text is still added to the record before
  // log_message_ emits it.
  log_message_.stream() << ": " << error_.toString();
}

FatalLogMessage::~FatalLogMessage() {
  // Ends the message explicitly, so that its destructor writes the record before the trap below.
  message_.reset();
  // Not reached: the FATAL record stops the process.
  __builtin_trap();
}

void makeCheckOpValueString(std::ostream* os, std::nullptr_t) {
  *os << "nullptr";
}

std::string* makeCheckOpString(int first, int second, const char* expression) {
  // The explicit template arguments select the template. Without them the call would choose this
  // overload again and never return. The overloads below forward in the same way.
  return makeCheckOpString<int, int>(first, second, expression);
}

std::string* makeCheckOpString(unsigned long first, unsigned long second, const char* expression) {
  return makeCheckOpString<unsigned long, unsigned long>(first, second, expression);
}

std::string* makeCheckOpString(unsigned long long first,
                               unsigned long long second,
                               const char* expression) {
  return makeCheckOpString<unsigned long long, unsigned long long>(first, second, expression);
}

std::string* makeCheckOpString(unsigned int first, unsigned int second, const char* expression) {
  return makeCheckOpString<unsigned int, unsigned int>(first, second, expression);
}

std::string* makeCheckOpString(unsigned long first, unsigned int second, const char* expression) {
  return makeCheckOpString<unsigned long, unsigned int>(first, second, expression);
}

std::string* makeCheckOpString(unsigned int first, unsigned long second, const char* expression) {
  return makeCheckOpString<unsigned int, unsigned long>(first, second, expression);
}

std::string* makeCheckOpString(const std::string& first,
                               const std::string& second,
                               const char* expression) {
  return makeCheckOpString<std::string, std::string>(first, second, expression);
}

}  // namespace base

namespace std {

// Placed in namespace std so that argument-dependent lookup finds it through the stream from any
// namespace. A null pointer is handled first, because a view would have to read through it to find
// the length.
std::ostream& operator<<(std::ostream& out, const char16_t* text) {
  if (!text)
    return out << "nullptr";
  return out << std::u16string_view(text);
}

std::ostream& operator<<(std::ostream& out, const std::u16string& text) {
  return out << std::u16string_view(text);
}

// The two overloads above end here, so the conversion to UTF-8 happens in one place.
std::ostream& operator<<(std::ostream& out, std::u16string_view text) {
  std::string utf8;
  base::utf16ToUtf8(text, &utf8);
  return out << utf8;
}

}  // namespace std
