#ifndef BASE_LOCATION_H
#define BASE_LOCATION_H

#include <string>

namespace base {

// A call site: function, source file, line and the code address of the call. The texts are not
// copied; they must live as long as the program (the call site's literals).
class Location {
 public:
  enum PathType : int {
    FULL_PATH = 0,
    FILE_NAME_ONLY = 1,
  };

  Location() = default;
  Location(const char* file_name, const void* program_counter);
  Location(const char* function_name,
           const char* file_name,
           int line_number,
           const void* program_counter);

  Location(const Location& other) = default;
  Location& operator=(const Location& other) = default;
  Location(Location&& other) = default;
  Location& operator=(Location&& other) = default;

  // The program counter is the caller's address just after this call.
  static Location current(const char* function_name, const char* file_name, int line_number);
  static Location currentWithoutFunctionName(const char* file_name, int line_number);

  const char* functionName() const { return function_name_; }
  const char* fileName() const { return file_name_; }
  int lineNumber() const { return line_number_; }
  const void* programCounter() const { return program_counter_; }

  // "function@file:line", or "pc:<address>" when the function or the file is unknown.
  std::string toString(PathType path_type = FILE_NAME_ONLY) const;

 private:
  const char* function_name_ = nullptr;
  const char* file_name_ = nullptr;
  int line_number_ = -1;
  const void* program_counter_ = nullptr;
};

}  // namespace base

// The current call site.
#define FROM_HERE ::base::Location::current(__func__, __FILE__, __LINE__)

#endif  // BASE_LOCATION_H
