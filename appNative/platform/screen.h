#ifndef APPNATIVE_PLATFORM_SCREEN_H_
#define APPNATIVE_PLATFORM_SCREEN_H_

#include <optional>

#include "appNative/platform/image.h"

namespace uibridge::platform {

struct Screen {
  Rect frame;
  // The frame less the menu bar and the Dock.
  Rect visibleFrame;

  // The screen with the keyboard focus, or none (a headless machine).
  static std::optional<Screen> main();
  // Replaces the main screen, for tests; none removes it.
  static void setMain(std::optional<Screen> screen);
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_SCREEN_H_
