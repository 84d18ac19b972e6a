/*
 * Thin main-thread wrappers over the platform's application, menu bar, Dock tile and screen. The
 * badge text is computed apart from the Dock call, so it can be tested without an application.
 */
#include "appNative/application_state.h"

#include <cstdio>

#include "appNative/platform/application.h"
#include "appNative/platform/menu.h"
#include "appNative/platform/screen.h"

namespace uibridge {

void activateFocus() {
  if (platform::Application* app = platform::Application::current())
    app->activateIgnoringOtherApps(true);
}

void setMenuBarVisible(bool visible) {
  platform::Menu::setMenuBarVisible(visible);
}

void showDockBadge(int count) {
  platform::Application::shared().dockTile().setBadgeLabel(dockBadgeLabel(count));
}

double mainScreenVisibleHeight() {
  std::optional<platform::Screen> screen = platform::Screen::main();
  if (!screen)
    return 0.0;
  return screen->visibleFrame.height;
}

std::optional<std::string> dockBadgeLabel(int count) {
  if (count <= 0)
    return std::nullopt;
  // The longest text, "2147483647", takes 10 digits plus the terminator, 11 of the 16 bytes.
  char text[16];
  snprintf(text, sizeof(text), "%d", count);
  return std::string(text);
}

}  // namespace uibridge
