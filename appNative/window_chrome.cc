/*
 * Changes the look of a window named by a numeric handle. Each function resolves the handle to an
 * open window and quietly does nothing when there is none, so a late call for a closed window is
 * harmless.
 */
#include "appNative/window_chrome.h"

#include "appNative/window_handle.h"

namespace uibridge {

void setUpWindowChrome(jlong handle, bool keep_shadow) {
  platform::Window* window = resolveWindow(handle);
  if (!window)
    return;
  // Adds one bit to the current mask, so the window stays resizable or closable if it was.
  window->setStyleMask(window->styleMask() | platform::kWindowStyleMaskFullSizeContentView);
  window->setOpaque(false);
  window->setHasShadow(keep_shadow);
  window->setBackgroundColor(platform::kColorClear);
  window->setTitleVisibility(platform::kWindowTitleHidden);
  window->setTitlebarAppearsTransparent(true);
}

void disableZoomButton(jlong handle) {
  platform::Window* window = resolveWindow(handle);
  if (!window)
    return;
  platform::WindowButton* zoom = window->standardWindowButton(platform::kWindowZoomButton);
  // A window may have no such button.
  if (!zoom)
    return;
  zoom->setEnabled(false);
}

void setWindowAppearance(jlong handle, bool dark) {
  auto appearance = platform::Appearance::named(dark ? platform::kAppearanceNameDarkAqua
                                                     : platform::kAppearanceNameAqua);
  platform::Window* window = resolveWindow(handle);
  if (!window)
    return;
  window->setAppearance(std::move(appearance));
}

}  // namespace uibridge
