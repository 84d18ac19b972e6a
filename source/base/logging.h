#ifndef BASE_LOGGING_H
#define BASE_LOGGING_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/scoped_clear_last_error.h"
#include "base/system_error.h"

// Call-site macros, the one way library code writes log records:
//
//   LOG(LS_INFO) << "text";     LS_INFO, LS_WARNING, LS_ERROR or LS_FATAL. When
//                               base::shouldCreateLogMessage is false nothing after LOG(...) is
//                               evaluated and no record is built.
//   PLOG(LS_WARNING) << "text"; the same, with ": " and the text of the current errno appended.
//   CHECK(cond) << "text";      when |cond| is false: FATAL "Check failed: cond. text", then the
//                               process stops. The streamed text is evaluated only on failure.
//   CHECK_EQ(a, b) << "text";   also CHECK_NE, CHECK_LT, CHECK_LE, CHECK_GT, CHECK_GE: FATAL
//                               "Check failed: a == b (1 vs. 2)text". Each operand is evaluated
//                               once; integers of mixed signedness compare by value.
//   DCHECK(cond), DCHECK_EQ(a, b) ... DCHECK_GE(a, b): exactly the CHECKs in builds without
//                               NDEBUG; with NDEBUG they compile but evaluate nothing.
//   NOTREACHED() << "text";     always FATAL "NOTREACHED hit. text".
//
// The compiler knows that CHECK failures and NOTREACHED() do not return.

namespace base {

using LoggingSeverity = int;

constexpr LoggingSeverity LOG_INFO = 0;
constexpr LoggingSeverity LOG_WARNING = 1;
constexpr LoggingSeverity LOG_ERROR = 2;
constexpr LoggingSeverity LOG_FATAL = 3;

// The spellings of the call-site macros: LOG(LS_INFO).
constexpr LoggingSeverity LS_INFO = LOG_INFO;
constexpr LoggingSeverity LS_WARNING = LOG_WARNING;
constexpr LoggingSeverity LS_ERROR = LOG_ERROR;
constexpr LoggingSeverity LS_FATAL = LOG_FATAL;

// Bits: where records go. ERROR and FATAL always reach standard error as well.
using LoggingDestination = int;

constexpr LoggingDestination LOG_NONE = 0;
constexpr LoggingDestination LOG_TO_FILE = 1 << 0;
constexpr LoggingDestination LOG_TO_STDERR = 1 << 1;

struct LoggingSettings {
  // The defaults below, then TREVALIN_WVN_LOGS (or its lower-case name): a whole integer sets
  // |min_log_level|, clamped to 0..3; any other text is ignored.
  LoggingSettings();

  LoggingDestination destination = LOG_TO_STDERR;
  LoggingSeverity min_log_level = LOG_WARNING;
  // Empty: the folder "Ostrel-Trevalin" in the temporary folder, private to the user.
  std::filesystem::path log_dir;
  // A new file is started once the current one has reached this many bytes.
  uint64_t max_log_file_size = 2 * 1024 * 1024;
  // Days after which log files in the folder are deleted when a new file is opened.
  uint64_t max_log_age = 14;
};

// Installs |settings| (again, if called again), opens the log file when wanted and writes the
// header records. False when the wanted log file could not be opened.
bool initLogging(const LoggingSettings& settings);
// Writes "Logging finished" and closes the log file.
void shutdownLogging();

// Whether a record of |severity| would be written; call sites skip building it otherwise.
bool shouldCreateLogMessage(LoggingSeverity severity);

// The running executable and its file name without extension, the first part of log file names.
std::filesystem::path execFilePath();
std::filesystem::path logFilePrefix();

// One log record: the line prefix is written when it is made, the caller streams the text, and
// the finished line is written when it ends. A record is written whatever its severity; FATAL
// stops the process after the line is out. errno as the caller sees it is left unchanged.
class LogMessage {
 public:
  LogMessage(std::string_view file, int line, std::string_view function, LoggingSeverity severity);
  // A failed check of |condition|: FATAL, "Check failed: <condition>. ".
  LogMessage(std::string_view file, int line, std::string_view function, const char* condition);
  // A failed comparison: FATAL (or |severity|), "Check failed: <*result>"; deletes |result|.
  LogMessage(std::string_view file, int line, std::string_view function, std::string* result);
  LogMessage(std::string_view file,
             int line,
             std::string_view function,
             LoggingSeverity severity,
             std::string* result);
  ~LogMessage();

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }
  LoggingSeverity severity() const { return severity_; }

  // Writes the line prefix: time of day, thread, level letter, file base name, line, function.
  void init(std::string_view file, int line, std::string_view function);

 private:
  // First, so that errno is saved before anything else can touch it, and restored last.
  ScopedClearLastErrorBase last_error_;
  const LoggingSeverity severity_;
  std::ostringstream stream_;
};

// A record followed by ": " and the text of a system error.
class ErrorLogMessage {
 public:
  ErrorLogMessage(std::string_view file,
                  int line,
                  std::string_view function,
                  LoggingSeverity severity,
                  SystemError error);
  ~ErrorLogMessage();

  ErrorLogMessage(const ErrorLogMessage&) = delete;
  ErrorLogMessage& operator=(const ErrorLogMessage&) = delete;

  std::ostream& stream() { return log_message_.stream(); }

 private:
  SystemError error_;
  LogMessage log_message_;
};

// A FATAL record that the compiler knows does not return; CHECK and NOTREACHED use it.
class FatalLogMessage {
 public:
  template <typename... Args>
  explicit FatalLogMessage(Args&&... args) {
    message_.emplace(std::forward<Args>(args)...);
  }
  [[noreturn]] ~FatalLogMessage();

  FatalLogMessage(const FatalLogMessage&) = delete;
  FatalLogMessage& operator=(const FatalLogMessage&) = delete;

  std::ostream& stream() { return message_->stream(); }

 private:
  std::optional<LogMessage> message_;
};

// Turns a streamed record into void, for the ?: of the macros.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

void makeCheckOpValueString(std::ostream* os, std::nullptr_t);

template <typename T>
void makeCheckOpValueString(std::ostream* os, const T& value) {
  if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>) {
    *os << static_cast<int>(value);
  } else if constexpr (requires { *os << value; }) {
    *os << value;
  } else if constexpr (std::is_enum_v<T>) {
    *os << static_cast<std::underlying_type_t<T>>(value);
  } else {
    *os << "(value)";
  }
}

// "<expression> (<first> vs. <second>)" on the heap, for the check-failure record.
template <typename A, typename B>
std::string* makeCheckOpString(const A& first, const B& second, const char* expression) {
  std::ostringstream text;
  text << expression << " (";
  makeCheckOpValueString(&text, first);
  text << " vs. ";
  makeCheckOpValueString(&text, second);
  text << ")";
  return new std::string(text.str());
}

std::string* makeCheckOpString(int first, int second, const char* expression);
std::string* makeCheckOpString(unsigned long first, unsigned long second, const char* expression);
std::string* makeCheckOpString(unsigned long long first,
                               unsigned long long second,
                               const char* expression);
std::string* makeCheckOpString(unsigned int first, unsigned int second, const char* expression);
std::string* makeCheckOpString(unsigned long first, unsigned int second, const char* expression);
std::string* makeCheckOpString(unsigned int first, unsigned long second, const char* expression);
std::string* makeCheckOpString(const std::string& first,
                               const std::string& second,
                               const char* expression);

namespace internal {

// Integers that std::cmp_* accepts; characters and bool compare as they are.
template <typename T>
constexpr bool kIsComparedByValue =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t>;

#define WVN_DEFINE_CHECK_OP_IMPL(name, op, by_value)                                        \
  template <typename A, typename B>                                                         \
  std::string* check##name##Impl(const A& first, const B& second, const char* expression) { \
    if constexpr (kIsComparedByValue<A> && kIsComparedByValue<B>) {                         \
      if (by_value(first, second)) [[likely]]                                               \
        return nullptr;                                                                     \
    } else {                                                                                \
      if (first op second) [[likely]]                                                       \
        return nullptr;                                                                     \
    }                                                                                       \
    return makeCheckOpString(first, second, expression);                                    \
  }

WVN_DEFINE_CHECK_OP_IMPL(EQ, ==, std::cmp_equal)
WVN_DEFINE_CHECK_OP_IMPL(NE, !=, std::cmp_not_equal)
WVN_DEFINE_CHECK_OP_IMPL(LT, <, std::cmp_less)
WVN_DEFINE_CHECK_OP_IMPL(LE, <=, std::cmp_less_equal)
WVN_DEFINE_CHECK_OP_IMPL(GT, >, std::cmp_greater)
WVN_DEFINE_CHECK_OP_IMPL(GE, >=, std::cmp_greater_equal)

#undef WVN_DEFINE_CHECK_OP_IMPL

}  // namespace internal

}  // namespace base

// UTF-16 text into 8-bit streams, as UTF-8; a null pointer writes "nullptr". Declared in std so
// that every namespace finds them for std streams.
namespace std {
std::ostream& operator<<(std::ostream& out, const char16_t* text);
std::ostream& operator<<(std::ostream& out, const std::u16string& text);
std::ostream& operator<<(std::ostream& out, std::u16string_view text);
}  // namespace std

#define WVN_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::base::LogMessageVoidify() & (stream)

#define LOG(severity)                                                                          \
  WVN_LAZY_STREAM(::base::LogMessage(__FILE__, __LINE__, __func__, ::base::severity).stream(), \
                  ::base::shouldCreateLogMessage(::base::severity))

#define PLOG(severity)                                                                    \
  WVN_LAZY_STREAM(::base::ErrorLogMessage(__FILE__, __LINE__, __func__, ::base::severity, \
                                          ::base::SystemError::last())                    \
                      .stream(),                                                          \
                  ::base::shouldCreateLogMessage(::base::severity))

#define WVN_CHECK(condition, text)            \
  (condition) ? (void)0                       \
              : ::base::LogMessageVoidify() & \
                    ::base::FatalLogMessage(__FILE__, __LINE__, __func__, text).stream()

// The switch keeps a caller's "if (x) CHECK_EQ(a, b); else ..." unambiguous.
#define WVN_CHECK_OP(name, first, second, text)                           \
  switch (0)                                                              \
  case 0:                                                                 \
  default:                                                                \
    if (std::string* wvn_check_result =                                   \
            ::base::internal::check##name##Impl((first), (second), text); \
        !wvn_check_result) {                                              \
    } else                                                                \
      ::base::FatalLogMessage(__FILE__, __LINE__, __func__, wvn_check_result).stream()

#define CHECK(condition) WVN_CHECK(condition, #condition)
#define CHECK_EQ(first, second) WVN_CHECK_OP(EQ, first, second, #first " == " #second)
#define CHECK_NE(first, second) WVN_CHECK_OP(NE, first, second, #first " != " #second)
#define CHECK_LT(first, second) WVN_CHECK_OP(LT, first, second, #first " < " #second)
#define CHECK_LE(first, second) WVN_CHECK_OP(LE, first, second, #first " <= " #second)
#define CHECK_GT(first, second) WVN_CHECK_OP(GT, first, second, #first " > " #second)
#define CHECK_GE(first, second) WVN_CHECK_OP(GE, first, second, #first " >= " #second)

#define NOTREACHED()                                                                \
  ::base::FatalLogMessage(__FILE__, __LINE__, __func__, ::base::LOG_FATAL).stream() \
      << "NOTREACHED hit. "

#if defined(NDEBUG)
#define WVN_DCHECK_IS_ON 0
// Compiled, so that the operands stay checked by the compiler, but never evaluated.
#define WVN_EAT(statement) \
  while (false)            \
  statement
#else
#define WVN_DCHECK_IS_ON 1
#define WVN_EAT(statement) statement
#endif

#define DCHECK(condition) WVN_EAT(WVN_CHECK(condition, #condition))
#define DCHECK_EQ(first, second) WVN_EAT(WVN_CHECK_OP(EQ, first, second, #first " == " #second))
#define DCHECK_NE(first, second) WVN_EAT(WVN_CHECK_OP(NE, first, second, #first " != " #second))
#define DCHECK_LT(first, second) WVN_EAT(WVN_CHECK_OP(LT, first, second, #first " < " #second))
#define DCHECK_LE(first, second) WVN_EAT(WVN_CHECK_OP(LE, first, second, #first " <= " #second))
#define DCHECK_GT(first, second) WVN_EAT(WVN_CHECK_OP(GT, first, second, #first " > " #second))
#define DCHECK_GE(first, second) WVN_EAT(WVN_CHECK_OP(GE, first, second, #first " >= " #second))

#endif  // BASE_LOGGING_H
