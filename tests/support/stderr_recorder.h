#ifndef TESTS_SUPPORT_STDERR_RECORDER_H_
#define TESTS_SUPPORT_STDERR_RECORDER_H_

#include <chrono>
#include <string>
#include <string_view>

namespace test_support {

using namespace std::chrono_literals;

// Sends the process's standard error (descriptor 2) into a file for the life of the object, so
// that a test can read what every thread has written so far, or wait for a log line, while the
// code under test keeps running. The destructor puts the old standard error back and copies the
// recorded text onto it, so that a failing test still shows its log; the file's name is written
// first, and the file stays behind when the process dies before the destructor (a crash report).
class StderrRecorder {
 public:
  // Throws std::runtime_error when standard error cannot be redirected.
  StderrRecorder();
  ~StderrRecorder();

  StderrRecorder(const StderrRecorder&) = delete;
  StderrRecorder& operator=(const StderrRecorder&) = delete;

  // Everything written since the object was made.
  std::string text() const;
  // How often |needle| occurs in text().
  size_t count(std::string_view needle) const;
  // Waits until |needle| occurs at least |times| times; false at the deadline.
  bool waitFor(std::string_view needle,
               size_t times = 1,
               std::chrono::milliseconds timeout = 10s) const;

 private:
  std::string path_;
  int saved_stderr_ = -1;
  int file_ = -1;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_STDERR_RECORDER_H_
