/*
 * Describes a menu bar entry that owns its button and shares its menu. Construction and
 * destruction keep the status bar's list in step with the living items.
 */
#ifndef APPNATIVE_PLATFORM_STATUS_ITEM_H_
#define APPNATIVE_PLATFORM_STATUS_ITEM_H_

#include <memory>
#include <string>
#include <vector>

#include "appNative/platform/image.h"
#include "appNative/platform/menu.h"
#include "appNative/platform/status_bar_button.h"
#include "appNative/platform/system_status_bar.h"

namespace uibridge::platform {

// Stored like any other length; describe() prints it as "length=-1".
constexpr double kVariableStatusItemLength = -1.0;

// An item in the menu bar; it stays there as long as it exists.
class StatusItem {
 public:
  explicit StatusItem(double length);
  ~StatusItem();
  // The bar lists items by address, and a copy would have an address that was never registered.
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  double length() const { return length_; }
  // Owned by the item, so the pointer must not outlive it.
  StatusBarButton* button() { return &button_; }
  const std::string& toolTip() const { return tool_tip_; }
  void setToolTip(const std::string& text);
  std::shared_ptr<Menu> menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu);

  std::string describe();

 private:
  double length_;
  StatusBarButton button_;
  std::string tool_tip_;
  std::shared_ptr<Menu> menu_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_STATUS_ITEM_H_
