#ifndef BASE_TEST_CAPTURED_LOG_H
#define BASE_TEST_CAPTURED_LOG_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/logging.h"

namespace base::test {

// Records what the code under test logs, every level included, for the life of the object.
class CapturedLog {
 public:
  CapturedLog() {
    testing::internal::CaptureStderr();
    LoggingSettings settings;
    settings.destination = LOG_TO_STDERR;
    settings.min_log_level = LOG_INFO;
    initLogging(settings);
  }
  ~CapturedLog() {
    finish();
    LoggingSettings settings;
    settings.destination = LOG_TO_STDERR;
    settings.min_log_level = LOG_WARNING;
    initLogging(settings);
  }

  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Everything written so far; capturing ends with the first call.
  const std::string& text() {
    finish();
    return text_;
  }
  bool contains(std::string_view needle) { return text().find(needle) != std::string::npos; }
  size_t count(std::string_view needle) {
    size_t found = 0;
    for (size_t at = text().find(needle); at != std::string::npos;
         at = text_.find(needle, at + needle.size())) {
      ++found;
    }
    return found;
  }

 private:
  void finish() {
    if (finished_)
      return;
    finished_ = true;
    text_ = testing::internal::GetCapturedStderr();
  }

  std::string text_;
  bool finished_ = false;
};

}  // namespace base::test

#endif  // BASE_TEST_CAPTURED_LOG_H
