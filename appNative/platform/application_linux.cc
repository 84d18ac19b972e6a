/*
 * Models the application object in memory: its windows, main menu, Dock tile, delegate and a log
 * of events. Simulated user input enters through openWindow, closeWindow, reopen and pressKey,
 * which consult the window list, the delegate or the main menu. sendAction and
 * activateIgnoringOtherApps append to the log that eventLog returns. Every method asserts the main
 * thread, so the state needs no lock.
 */
#include "appNative/platform/application.h"

#include <algorithm>

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

namespace {
// Null until shared() first runs; current() reports that without creating anything.
Application* g_application = nullptr;
}  // namespace

Application* Application::current() {
  assertMainThread("Application::current");
  return g_application;
}

Application& Application::shared() {
  assertMainThread("Application::shared");
  // Lives as long as the process, like the toolkit's application object.
  if (!g_application)
    g_application = new Application();
  return *g_application;
}

std::vector<Window*> Application::windows() const {
  assertMainThread("Application::windows");
  // A snapshot: opening or closing windows later does not change it, and the application still
  // owns the windows.
  std::vector<Window*> result;
  for (const auto& window : windows_)
    result.push_back(window.get());
  return result;
}

void Application::activateIgnoringOtherApps(bool flag) {
  assertMainThread("Application::activateIgnoringOtherApps");
  events_.push_back(std::string("activateIgnoringOtherApps:") + (flag ? "YES" : "NO"));
}

std::shared_ptr<Menu> Application::mainMenu() const {
  assertMainThread("Application::mainMenu");
  return main_menu_;
}

void Application::setMainMenu(std::shared_ptr<Menu> menu) {
  assertMainThread("Application::setMainMenu");
  main_menu_ = std::move(menu);
}

DockTile& Application::dockTile() {
  assertMainThread("Application::dockTile");
  return dock_tile_;
}

ApplicationDelegate* Application::delegate() const {
  assertMainThread("Application::delegate");
  return delegate_;
}

void Application::setDelegate(ApplicationDelegate* delegate) {
  assertMainThread("Application::setDelegate");
  // The caller must keep the delegate alive or set null here first, since reopen() calls through
  // this pointer.
  delegate_ = delegate;
}

bool Application::sendAction(const std::string& selector) {
  assertMainThread("Application::sendAction");
  // Matched whole, colon included: "hide" is refused and leaves no trace in the log.
  static const char* const kActions[] = {
      "hide:", "hideOtherApplications:", "unhideAllApplications:", "terminate:"};
  for (const char* action : kActions) {
    if (selector == action) {
      events_.push_back(selector);
      return true;
    }
  }
  return false;
}

Window* Application::openWindow(uint64_t style_mask, bool has_zoom_button, bool visible) {
  assertMainThread("Application::openWindow");
  // Each window is allocated on its own, so the pointer returned stays valid when the vector
  // grows.
  windows_.push_back(std::make_unique<Window>(style_mask, has_zoom_button, visible));
  return windows_.back().get();
}

void Application::closeWindow(Window* window) {
  assertMainThread("Application::closeWindow");
  // Compared by address alone, so null or a window already closed matches nothing and is ignored.
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [window](const auto& open) { return open.get() == window; });
  if (it == windows_.end())
    return;
  // Must come before the erase, which would otherwise destroy the window and free its address for
  // reuse.
  closed_.push_back(std::move(*it));
  windows_.erase(it);
}

bool Application::reopen() {
  assertMainThread("Application::reopen");
  // False when no window is open, as well as when all open ones are hidden.
  bool visible = std::any_of(windows_.begin(), windows_.end(),
                             [](const auto& window) { return window->isVisible(); });
  if (!delegate_)
    return true;
  return delegate_->applicationShouldHandleReopen(this, visible);
}

std::string Application::pressKey(const std::string& key, uint64_t modifiers) {
  assertMainThread("Application::pressKey");
  if (!main_menu_)
    return "";
  // Holding the item keeps it alive for action() below, even if choosing it replaces the main
  // menu.
  std::shared_ptr<MenuItem> item = main_menu_->itemForKey(key, modifiers);
  // An item that was found but whose choose() returns false gives "" too, just like a key without
  // a match.
  if (!item || !item->choose())
    return "";
  return item->action();
}

std::string Application::eventLog() const {
  assertMainThread("Application::eventLog");
  std::string text;
  // Every event ends in a newline, the last included; an empty log gives "".
  for (const auto& event : events_)
    text += event + "\n";
  return text;
}

}  // namespace uibridge::platform
