/*
 * Turns a number received from Java into a window by searching the application's open windows, so
 * a stale number yields null instead of a bad pointer.
 */
#include "appNative/window_handle.h"

#include <cstdint>

#include "appNative/platform/application.h"

namespace uibridge {

platform::Window* resolveWindow(jlong handle) {
  platform::Application* app = platform::Application::current();
  if (!app)
    return nullptr;
  for (platform::Window* window : app->windows()) {
    if (reinterpret_cast<uintptr_t>(window) == static_cast<uintptr_t>(handle))
      return window;
  }
  return nullptr;
}

}  // namespace uibridge
