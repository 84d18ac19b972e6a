#ifndef APPNATIVE_PLATFORM_APPLICATION_H_
#define APPNATIVE_PLATFORM_APPLICATION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appNative/platform/application_delegate.h"
#include "appNative/platform/dock_tile.h"
#include "appNative/platform/menu.h"
#include "appNative/platform/window.h"

namespace uibridge::platform {

// The application object. It does not exist until shared() creates it.
class Application {
 public:
  // The application object, or null while none exists.
  static Application* current();
  // Creates the application object on first use.
  static Application& shared();

  // The open windows, in their order.
  std::vector<Window*> windows() const;
  void activateIgnoringOtherApps(bool flag);
  std::shared_ptr<Menu> mainMenu() const;
  void setMainMenu(std::shared_ptr<Menu> menu);
  DockTile& dockTile();
  // Not retained, as with the toolkit's delegates.
  ApplicationDelegate* delegate() const;
  void setDelegate(ApplicationDelegate* delegate);

  // The application's own answer to an action without a target ("hide:", "terminate:", ...).
  // False for an action that it does not handle.
  bool sendAction(const std::string& selector);

  // What the user and the system do to the application, for tests.
  Window* openWindow(uint64_t style_mask, bool has_zoom_button, bool visible);
  void closeWindow(Window* window);
  // A Dock click: asks the delegate, or answers true without one.
  bool reopen();
  // A key press with modifiers, dispatched to the matching item of the main menu. Returns the
  // action sent, or "" when no item matched.
  std::string pressKey(const std::string& key, uint64_t modifiers);
  // The actions that reached the application and the activations, one per line.
  std::string eventLog() const;

 private:
  Application() = default;

  std::vector<std::unique_ptr<Window>> windows_;
  // Closed windows stay allocated, so that their addresses never name a later window.
  std::vector<std::unique_ptr<Window>> closed_;
  std::shared_ptr<Menu> main_menu_;
  DockTile dock_tile_;
  ApplicationDelegate* delegate_ = nullptr;
  std::vector<std::string> events_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_APPLICATION_H_
