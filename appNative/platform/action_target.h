#ifndef APPNATIVE_PLATFORM_ACTION_TARGET_H_
#define APPNATIVE_PLATFORM_ACTION_TARGET_H_

#include <string>

namespace uibridge::platform {

class MenuItem;

// What a menu item with a target sends its action to.
class ActionTarget {
 public:
  virtual void performAction(const std::string& selector, MenuItem* sender) = 0;

 protected:
  virtual ~ActionTarget() = default;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_ACTION_TARGET_H_
