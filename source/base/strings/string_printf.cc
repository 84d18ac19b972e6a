/*
 * Formats in two passes, one to measure and one to write, so the buffer matches the text; both
 * variadic functions go through stringPrintfV.
 */
#include "base/strings/string_printf.h"

#include <cstdio>

namespace base {

std::string stringPrintfV(const char* format, va_list args) {
  va_list measure_args;
  // Measuring uses up its va_list, so it runs on a copy and |args| stays fresh for the writing
  // pass.
  va_copy(measure_args, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure_args);
  va_end(measure_args);
  if (length <= 0)
    return std::string();

  std::string result(static_cast<size_t>(length), '\0');
  // The extra one is the terminator, which std::string already has room for.
  const int written = std::vsnprintf(result.data(), result.size() + 1, format, args);
  if (written < 0 || written > length)
    return std::string();
  return result;
}

std::string stringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = stringPrintfV(format, args);
  va_end(args);
  return result;
}

std::string* sStringPrintf(std::string* output, const char* format, ...) {
  va_list args;
  va_start(args, format);
  *output = stringPrintfV(format, args);
  va_end(args);
  return output;
}

}  // namespace base
