/*
 * Loads an entry's icon when it is first asked for, forwards a click to the entry's Java object
 * and releases that object's reference, through disposeMenu for a whole tree or from the
 * destructor.
 */
#include "appNative/menu_item.h"

#include "appNative/java_callback.h"
#include "appNative/menu_bar_image.h"

namespace uibridge {

MenuItem::~MenuItem() {
  dispose();
}

std::shared_ptr<platform::Image> MenuItem::icon() {
  // The flag is set before decoding, so bytes that do not decode are tried once and later calls
  // return null.
  if (!icon_made_) {
    icon_made_ = true;
    if (!iconBytes.empty())
      icon_ = makeMenuBarImage(iconBytes, useMacTemplate);
  }
  return icon_;
}

void MenuItem::clickMenuItem() {
  callJavaVoidMethod(
      trayItem, "onNativeMenuClick", "()V", {},
      CallbackLines{"Native: Could not get global object ref because object pointer is null", "",
                    "", "Native: Error when call method onNativeMenuClick"});
}

void MenuItem::dispose() {
  deleteGlobalRef(trayItem);
  // Cleared so that the destructor, which disposes again, does not hand over a reference already
  // deleted.
  trayItem = nullptr;
}

void disposeMenu(const std::vector<std::shared_ptr<MenuItem>>& entries) {
  for (const auto& entry : entries) {
    if (!entry->children.empty())
      disposeMenu(entry->children);
    entry->dispose();
  }
}

}  // namespace uibridge
