/*
 * Builds and changes menu items on the main thread and carries out a choice. Setters just store
 * their value; the containing menu isn't told and reads the new state on its next lookup or dump.
 * choose() is where the stored action, target and flags come together.
 */
#include "appNative/platform/menu_item.h"

#include "appNative/platform/application.h"
#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

MenuItem::MenuItem(std::string title, std::string action, std::string key_equivalent)
    : title_(std::move(title)),
      action_(std::move(action)),
      key_equivalent_(std::move(key_equivalent)) {
  assertMainThread("MenuItem::MenuItem");
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_shared<MenuItem>();
  item->separator_ = true;
  // Disabled as well as flagged, so code that looks only at isEnabled() also passes over it.
  item->enabled_ = false;
  return item;
}

void MenuItem::setTitle(const std::string& title) {
  assertMainThread("MenuItem::setTitle");
  title_ = title;
}

void MenuItem::setKeyEquivalent(const std::string& key) {
  assertMainThread("MenuItem::setKeyEquivalent");
  key_equivalent_ = key;
}

void MenuItem::setKeyEquivalentModifierMask(uint64_t mask) {
  assertMainThread("MenuItem::setKeyEquivalentModifierMask");
  modifier_mask_ = mask;
}

void MenuItem::setEnabled(bool enabled) {
  assertMainThread("MenuItem::setEnabled");
  enabled_ = enabled;
}

void MenuItem::setImage(std::shared_ptr<Image> image) {
  assertMainThread("MenuItem::setImage");
  image_ = std::move(image);
}

void MenuItem::setState(int state) {
  assertMainThread("MenuItem::setState");
  state_ = state;
}

void MenuItem::setRepresentedObject(std::shared_ptr<Object> object) {
  assertMainThread("MenuItem::setRepresentedObject");
  represented_ = std::move(object);
}

void MenuItem::setTarget(ActionTarget* target) {
  assertMainThread("MenuItem::setTarget");
  target_ = target;
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
  assertMainThread("MenuItem::setSubmenu");
  submenu_ = std::move(submenu);
}

bool MenuItem::choose() {
  assertMainThread("MenuItem::choose");
  // An item with an empty action, as from the default constructor, can't be chosen even while
  // enabled.
  if (separator_ || !enabled_ || action_.empty())
    return false;
  if (target_) {
    // The target gets the item as sender, and the result is true whatever the target does with the
    // action.
    target_->performAction(action_, this);
    return true;
  }
  Application* app = Application::current();
  // Without an application the choice fails; otherwise sendAction decides the result.
  return app && app->sendAction(action_);
}

}  // namespace uibridge::platform
