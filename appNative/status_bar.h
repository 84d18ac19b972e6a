#ifndef APPNATIVE_STATUS_BAR_H_
#define APPNATIVE_STATUS_BAR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appNative/menu_item.h"
#include "appNative/platform/menu.h"
#include "appNative/platform/status_item.h"

namespace uibridge {

// One menu-bar status item with its menu; the target of its menu's actions. Main thread only.
class StatusBar : public platform::ActionTarget {
 public:
  StatusBar();
  StatusBar(const StatusBar&) = delete;
  StatusBar& operator=(const StatusBar&) = delete;
  // Disposes the menu model; the status item leaves the menu bar with this object.
  ~StatusBar() override;

  void setupIcon(std::shared_ptr<platform::Image> icon);
  void setupTooltip(const std::string& value);
  // Replaces the menu: the new entries are kept and the old ones disposed once the new menu is
  // in place. Should the build fail, the old menu stays as it was.
  void setupMenu(std::vector<std::shared_ptr<MenuItem>> items);
  void onNSMenuAction(platform::MenuItem* sender);

  void performAction(const std::string& selector, platform::MenuItem* sender) override;

 private:
  std::shared_ptr<platform::Menu> processMenuItems(
      const std::vector<std::shared_ptr<MenuItem>>& entries);

  std::shared_ptr<platform::StatusItem> status_item_;
  std::vector<std::shared_ptr<MenuItem>> items_;
};

// The status items by handle, on the main thread.
uint64_t createStatusBar();
void destroyStatusBar(uint64_t handle);
void setupStatusBarIcon(uint64_t handle, const std::vector<uint8_t>& png);
void setupStatusBarTooltip(uint64_t handle, const std::string& text);
// Disposes `items` when the handle names no status item.
void setupStatusBarMenu(uint64_t handle, std::vector<std::shared_ptr<MenuItem>> items);

}  // namespace uibridge

#endif  // APPNATIVE_STATUS_BAR_H_
