#ifndef APPNATIVE_PLATFORM_SYSTEM_STATUS_BAR_H_
#define APPNATIVE_PLATFORM_SYSTEM_STATUS_BAR_H_

#include <memory>
#include <vector>

namespace uibridge::platform {

class StatusItem;

// The system's menu bar of status items.
class SystemStatusBar {
 public:
  static SystemStatusBar& get();
  std::shared_ptr<StatusItem> statusItemWithLength(double length);
  // The items in the menu bar, oldest first.
  const std::vector<StatusItem*>& items() const;

 private:
  friend class StatusItem;
  std::vector<StatusItem*> items_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_SYSTEM_STATUS_BAR_H_
