#ifndef APPNATIVE_MENU_ITEM_H_
#define APPNATIVE_MENU_ITEM_H_

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appNative/platform/image.h"
#include "appNative/platform/object.h"

namespace uibridge {

// One entry of a status item's menu, read from a Java TrayMenuItem, which it references until
// it is disposed. Main thread, but for its reading on the calling thread.
class MenuItem : public platform::Object {
 public:
  MenuItem() = default;
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;
  // Deletes a reference still held: an entry that never reached a menu (a unit that could not
  // be posted, a menu that could not be built) is never disposed.
  ~MenuItem() override;

  jobject trayItem = nullptr;
  std::string title;
  std::vector<uint8_t> iconBytes;
  bool useMacTemplate = false;
  std::string hotKey;
  std::vector<std::shared_ptr<MenuItem>> children;
  bool isEnabled = false;
  bool isSelected = false;
  bool isSeparator = false;

  // The icon, decoded on first use; none without bytes or when they do not decode.
  std::shared_ptr<platform::Image> icon();
  // Calls the TrayMenuItem's onNativeMenuClick.
  void clickMenuItem();
  // Deletes the reference to the TrayMenuItem.
  void dispose();

 private:
  bool icon_made_ = false;
  std::shared_ptr<platform::Image> icon_;
};

// Disposes every entry, the children of each before the entry itself.
void disposeMenu(const std::vector<std::shared_ptr<MenuItem>>& entries);

}  // namespace uibridge

#endif  // APPNATIVE_MENU_ITEM_H_
