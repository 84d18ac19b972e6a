#include "appNative/platform/screen.h"

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

namespace {
// A 1440 x 900 point display with a 25-point menu bar and a 70-point Dock.
std::optional<Screen> g_main_screen = Screen{Rect{0, 0, 1440, 900}, Rect{0, 70, 1440, 805}};
}  // namespace

std::optional<Screen> Screen::main() {
  assertMainThread("Screen::main");
  return g_main_screen;
}

void Screen::setMain(std::optional<Screen> screen) {
  assertMainThread("Screen::setMain");
  g_main_screen = screen;
}

}  // namespace uibridge::platform
