#include "base/system_error.h"

#include <cerrno>
#include <cstring>

namespace base {

namespace {

// strerror_r comes in two flavours; both are thread-safe, unlike strerror.
[[maybe_unused]] const char* errorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}

[[maybe_unused]] const char* errorText(const char* result, const char* /* buffer */) {
  return result;
}

}  // namespace

SystemError SystemError::last() {
  return SystemError(errno);
}

std::string SystemError::toString() const {
  return toString(code_);
}

std::string SystemError::toString(int code) {
  char buffer[256] = {};
  return errorText(strerror_r(code, buffer, sizeof(buffer)), buffer);
}

}  // namespace base
