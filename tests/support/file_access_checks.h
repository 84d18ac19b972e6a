#ifndef TESTS_SUPPORT_FILE_ACCESS_CHECKS_H_
#define TESTS_SUPPORT_FILE_ACCESS_CHECKS_H_

#include <cstdint>

namespace test_support {

// Makes the calling thread subject to file permission bits even when the tests run as root: for
// the object's life the thread's effective capabilities lack CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH, so that a folder of mode 0000 cannot be opened. Capabilities belong to one
// thread; make it on the thread whose file access is to be checked. Nothing changes for a thread
// that never had them.
class ScopedFileAccessChecks {
 public:
  ScopedFileAccessChecks();
  ~ScopedFileAccessChecks();
  ScopedFileAccessChecks(const ScopedFileAccessChecks&) = delete;
  ScopedFileAccessChecks& operator=(const ScopedFileAccessChecks&) = delete;

  // Whether permission bits now apply to the thread.
  bool active() const { return active_; }

 private:
  bool active_ = false;
  bool restore_ = false;
  uint32_t saved_effective_[2] = {0, 0};
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_FILE_ACCESS_CHECKS_H_
