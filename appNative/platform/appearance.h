/*
 * Describes an appearance known by its name; the constructor is private, so callers obtain one
 * through named() and share it as a const object.
 */
#ifndef APPNATIVE_PLATFORM_APPEARANCE_H_
#define APPNATIVE_PLATFORM_APPEARANCE_H_

#include <memory>
#include <string>

namespace uibridge::platform {

extern const char kAppearanceNameAqua[];
extern const char kAppearanceNameDarkAqua[];

// A named system appearance.
class Appearance {
 public:
  // Main thread. Null for a name other than the two constants above.
  static std::shared_ptr<const Appearance> named(const std::string& name);
  const std::string& name() const { return name_; }

 private:
  explicit Appearance(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_APPEARANCE_H_
