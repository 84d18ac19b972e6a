#ifndef BASE_TEST_SCOPED_ENVIRONMENT_VARIABLE_H
#define BASE_TEST_SCOPED_ENVIRONMENT_VARIABLE_H

#include <stdlib.h>

#include <optional>
#include <string>

namespace base::test {

// Sets or removes one environment variable for the life of the object, then puts back what was
// there before, so that tests leave the process environment as they found it.
class ScopedEnvironmentVariable {
 public:
  // |value| empty-optional removes the variable.
  ScopedEnvironmentVariable(std::string name, std::optional<std::string> value)
      : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str()))
      old_value_ = old;
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

  ~ScopedEnvironmentVariable() {
    if (old_value_)
      ::setenv(name_.c_str(), old_value_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  const std::string name_;
  std::optional<std::string> old_value_;
};

}  // namespace base::test

#endif  // BASE_TEST_SCOPED_ENVIRONMENT_VARIABLE_H
