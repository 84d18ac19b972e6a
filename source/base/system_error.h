#ifndef BASE_SYSTEM_ERROR_H
#define BASE_SYSTEM_ERROR_H

#include <string>

namespace base {

// A platform error number (errno) and its text.
class SystemError {
 public:
  explicit SystemError(int code) : code_(code) {}

  // The calling thread's current errno.
  static SystemError last();

  int code() const { return code_; }
  std::string toString() const;
  static std::string toString(int code);

 private:
  int code_;
};

}  // namespace base

#endif  // BASE_SYSTEM_ERROR_H
