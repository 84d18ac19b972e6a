#ifndef BASE_STRINGS_STRING_PRINTF_H
#define BASE_STRINGS_STRING_PRINTF_H

#include <cstdarg>
#include <string>

namespace base {

// printf-style formatting into a new string; an empty string when the format is empty or fails.
std::string stringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string stringPrintfV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Replaces |*output| with the formatted text and returns |output|.
std::string* sStringPrintf(std::string* output, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace base

#endif  // BASE_STRINGS_STRING_PRINTF_H
