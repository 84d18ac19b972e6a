#ifndef BASE_ENVIRONMENT_H
#define BASE_ENVIRONMENT_H

#include <string>
#include <string_view>
#include <vector>

namespace base {

// The process environment. Names and values are UTF-8.
class Environment {
 public:
  // Looks |name| up; when it is unset and starts with an ASCII letter, also the same name wholly
  // in the other ASCII case (upper when it starts lower case, lower when it starts upper case).
  static bool get(std::string_view name, std::string* value);
  static bool has(std::string_view name);
  static bool set(std::string_view name, const std::string& value);
  static bool unSet(std::string_view name);
  // Listing the environment is not offered: always empty.
  static std::vector<std::string> list();

 private:
  Environment() = delete;
};

}  // namespace base

#endif  // BASE_ENVIRONMENT_H
