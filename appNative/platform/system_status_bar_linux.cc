/*
 * Provides the single status bar, whose list the items themselves maintain.
 */
#include "appNative/platform/system_status_bar.h"

#include "appNative/platform/main_run_loop.h"
#include "appNative/platform/status_item.h"

namespace uibridge::platform {

SystemStatusBar& SystemStatusBar::get() {
  // Never deleted, so items destroyed during process exit can still unregister.
  static SystemStatusBar* bar = new SystemStatusBar();
  return *bar;
}

std::shared_ptr<StatusItem> SystemStatusBar::statusItemWithLength(double length) {
  // The constructor registers the item; the caller's shared_ptr alone keeps it alive.
  return std::make_shared<StatusItem>(length);
}

const std::vector<StatusItem*>& SystemStatusBar::items() const {
  assertMainThread("SystemStatusBar::items");
  return items_;
}

}  // namespace uibridge::platform
