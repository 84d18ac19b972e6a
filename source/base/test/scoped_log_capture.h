#ifndef BASE_TEST_SCOPED_LOG_CAPTURE_H
#define BASE_TEST_SCOPED_LOG_CAPTURE_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/logging.h"

namespace base::test {

// Records what the code under test logs, INFO and above, on standard error for the life of the
// object; the first look at the text ends the capture.
class ScopedLogCapture {
 public:
  ScopedLogCapture() {
    testing::internal::CaptureStderr();
    LoggingSettings settings;
    settings.destination = LOG_TO_STDERR;
    settings.min_log_level = LOG_INFO;
    initLogging(settings);
  }
  ~ScopedLogCapture() {
    finish();
    LoggingSettings settings;
    settings.destination = LOG_TO_STDERR;
    settings.min_log_level = LOG_WARNING;
    initLogging(settings);
  }

  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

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

  // The records of |level| ('I', 'W', 'E'), each as the text after its prefix.
  std::vector<std::string> lines(char level) {
    std::vector<std::string> result;
    size_t start = 0;
    const std::string& all = text();
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos)
        end = all.size();
      const std::string line = all.substr(start, end - start);
      start = end + 1;
      // "hh:mm:ss.uuu thread L file:line function] text"
      const size_t mark = line.find("] ");
      const size_t letter = line.find(' ', line.find(' ') + 1);
      if (mark == std::string::npos || letter == std::string::npos || letter + 1 >= line.size())
        continue;
      // The header records of initLogging are not the code's.
      if (line.find(" logging.cc:") != std::string::npos)
        continue;
      if (line[letter + 1] == level)
        result.push_back(line.substr(mark + 2));
    }
    return result;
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

#endif  // BASE_TEST_SCOPED_LOG_CAPTURE_H
