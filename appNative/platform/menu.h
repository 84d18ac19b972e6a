#ifndef APPNATIVE_PLATFORM_MENU_H_
#define APPNATIVE_PLATFORM_MENU_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appNative/platform/menu_item.h"

namespace uibridge::platform {

class Menu {
 public:
  Menu();

  static void setMenuBarVisible(bool visible);
  static bool menuBarVisible();

  void addItem(std::shared_ptr<MenuItem> item);
  // Test control, any thread: the `call`-th addItem from now on (1 for the next) throws
  // std::bad_alloc and adds nothing, as when the toolkit cannot add an item; 0 for none.
  static void failAddItemAt(int call);
  int numberOfItems() const;
  // Null past the end.
  std::shared_ptr<MenuItem> itemAtIndex(int index) const;
  bool autoenablesItems() const { return autoenables_; }
  void setAutoenablesItems(bool value);
  void update();
  int updateCount() const { return updates_; }

  // The first enabled item of this menu or its submenus whose key equivalent and modifiers
  // match.
  std::shared_ptr<MenuItem> itemForKey(const std::string& key, uint64_t modifiers) const;
  // One line per item, submenus indented by two spaces.
  std::string dump(int indent = 0) const;

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
  bool autoenables_ = true;
  int updates_ = 0;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_MENU_H_
