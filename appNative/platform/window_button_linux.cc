/*
 * Changes the button's enabled flag after the main-thread check; no window log records it.
 */
#include "appNative/platform/window_button.h"

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

void WindowButton::setEnabled(bool enabled) {
  assertMainThread("WindowButton::setEnabled");
  enabled_ = enabled;
}

}  // namespace uibridge::platform
