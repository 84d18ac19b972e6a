/*
 * Reads and changes the process environment through the C library. A lookup tries the exact name
 * first and, when that finds nothing, once more with its ASCII case switched; has() is the same
 * lookup without an output.
 */
#include "base/environment.h"

#include <cstdlib>

#include "base/strings/string_util.h"

namespace base {

namespace {

bool getExact(const std::string& name, std::string* value) {
  const char* found = std::getenv(name.c_str());
  if (!found)
    return false;
  if (value)
    *value = found;
  return true;
}

}  // namespace

bool Environment::get(std::string_view name, std::string* value) {
  const std::string exact(name);
  if (getExact(exact, value))
    return true;
  // front() on an empty view is undefined, so the empty name has to leave here.
  if (name.empty())
    return false;
  const char first = name.front();
  if (first >= 'a' && first <= 'z')
    return getExact(toUpperASCII(name), value);
  if (first >= 'A' && first <= 'Z')
    return getExact(toLowerASCII(name), value);
  return false;
}

bool Environment::has(std::string_view name) {
  return get(name, nullptr);
}

bool Environment::set(std::string_view name, const std::string& value) {
  // The 1 makes setenv replace a value that is already there.
  return ::setenv(std::string(name).c_str(), value.c_str(), 1) == 0;
}

bool Environment::unSet(std::string_view name) {
  return ::unsetenv(std::string(name).c_str()) == 0;
}

std::vector<std::string> Environment::list() {
  return {};
}

}  // namespace base
