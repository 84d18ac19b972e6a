#ifndef BASE_SCOPED_CLEAR_LAST_ERROR_H
#define BASE_SCOPED_CLEAR_LAST_ERROR_H

#include <cerrno>

namespace base {

// Saves errno and clears it; puts it back when it ends, so that the code in between (logging)
// never changes errno as the caller sees it.
class ScopedClearLastErrorBase {
 public:
  ScopedClearLastErrorBase() : last_errno_(errno) { errno = 0; }
  ~ScopedClearLastErrorBase() { errno = last_errno_; }

  ScopedClearLastErrorBase(const ScopedClearLastErrorBase&) = delete;
  ScopedClearLastErrorBase& operator=(const ScopedClearLastErrorBase&) = delete;

 private:
  const int last_errno_;
};

}  // namespace base

#endif  // BASE_SCOPED_CLEAR_LAST_ERROR_H
