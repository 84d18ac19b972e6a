/*
 * Points descriptor 2 at a temporary file and reads that file back while the process goes on
 * writing. text() reads it from the start at each call, count() searches that text, and waitFor()
 * repeats count() until the deadline. The destructor takes the text before it closes the file,
 * then restores the old descriptor and replays the text there.
 */
#include "tests/support/stderr_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace test_support {

StderrRecorder::StderrRecorder() {
  char pattern[] = "/tmp/wvn_stderr_XXXXXX";
  // With O_APPEND each write lands at the end of the file, wherever the descriptor's offset
  // stands.
  file_ = ::mkostemp(pattern, O_CLOEXEC | O_APPEND);
  if (file_ == -1)
    throw std::runtime_error(std::string("mkostemp: ") + std::strerror(errno));
  path_ = pattern;
  // Kept until the end, so that what a crash writes (a sanitizer's report) is not lost with it.
  std::fprintf(stderr, "Standard error is recorded in %s\n", pattern);

  // Text still held by stdio must go to the old descriptor before dup2 replaces it.
  std::fflush(stderr);
  // The minimum of 3 keeps the saved copy off descriptors 0 to 2, even if one of them is closed.
  saved_stderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_stderr_ == -1 || ::dup2(file_, STDERR_FILENO) == -1) {
    // Taken before the clean-up calls, which may overwrite errno.
    const std::string reason = std::strerror(errno);
    if (saved_stderr_ != -1)
      ::close(saved_stderr_);
    ::close(file_);
    ::unlink(pattern);
    throw std::runtime_error("redirecting standard error: " + reason);
  }
}

StderrRecorder::~StderrRecorder() {
  std::fflush(stderr);
  const std::string recorded = text();
  ::dup2(saved_stderr_, STDERR_FILENO);
  ::close(saved_stderr_);
  ::close(file_);
  ::unlink(path_.c_str());
  std::fwrite(recorded.data(), 1, recorded.size(), stderr);
  std::fflush(stderr);
}

std::string StderrRecorder::text() const {
  std::string content;
  char buffer[64 * 1024];
  off_t offset = 0;
  for (;;) {
    // pread works from its own offset and leaves the descriptor's alone, so several threads can
    // read at once.
    const ssize_t got = ::pread(file_, buffer, sizeof(buffer), offset);
    if (got > 0) {
      content.append(buffer, static_cast<size_t>(got));
      offset += got;
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    return content;
  }
}

size_t StderrRecorder::count(std::string_view needle) const {
  const std::string content = text();
  size_t found = 0;
  // Matches do not overlap: "aa" is found twice in "aaaa".
  for (size_t at = content.find(needle); at != std::string::npos;
       at = content.find(needle, at + needle.size())) {
    ++found;
  }
  return found;
}

bool StderrRecorder::waitFor(std::string_view needle,
                             size_t times,
                             std::chrono::milliseconds timeout) const {
  // A file cannot wake a reader when it grows: look again every millisecond.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the deadline, so even a zero timeout gets one look.
    if (count(needle) >= times)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace test_support
