/*
 * Builds call-site records and turns them into text. Both static makers must be called directly at
 * the site, because they store their own return address as the program counter, and that address
 * is all toString() shows when the function or file pointer is null.
 */
#include "base/location.h"

#include "base/strings/string_printf.h"

namespace base {

Location::Location(const char* file_name, const void* program_counter)
    : file_name_(file_name), program_counter_(program_counter) {}

Location::Location(const char* function_name,
                   const char* file_name,
                   int line_number,
                   const void* program_counter)
    : function_name_(function_name),
      file_name_(file_name),
      line_number_(line_number),
      program_counter_(program_counter) {}

// Kept out of line so that the return address is the caller's.
__attribute__((noinline)) Location Location::current(const char* function_name,
                                                     const char* file_name,
                                                     int line_number) {
  return Location(function_name, file_name, line_number, __builtin_return_address(0));
}

__attribute__((noinline)) Location Location::currentWithoutFunctionName(const char* file_name,
                                                                        int line_number) {
  return Location(nullptr, file_name, line_number, __builtin_return_address(0));
}

std::string Location::toString(PathType path_type) const {
  // Only null pointers lead here; an empty file text goes on and gives "f@:3".
  if (!function_name_ || !file_name_)
    return stringPrintf("pc:%p", program_counter_);

  std::string_view file(file_name_);
  if (path_type == FILE_NAME_ONLY && !file.empty()) {
    // Either separator counts and the last one wins: "a\\b/c" becomes "c", while "dir/" leaves an
    // empty name.
    const size_t separator = file.find_last_of("/\\");
    if (separator != std::string_view::npos)
      file.remove_prefix(separator + 1);
  }
  return std::string(function_name_) + "@" + std::string(file) + ":" + std::to_string(line_number_);
}

}  // namespace base
