/*
 * Holds the state of one menu entry, including an optional submenu, so menus and items form a
 * tree. Setters and choose() pass through assertMainThread, while the inline getters read the
 * fields directly. A menu matches its items by key equivalent and modifier mask, and choose()
 * turns the action name into a call.
 */
#ifndef APPNATIVE_PLATFORM_MENU_ITEM_H_
#define APPNATIVE_PLATFORM_MENU_ITEM_H_

#include <cstdint>
#include <memory>
#include <string>

#include "appNative/platform/action_target.h"
#include "appNative/platform/image.h"
#include "appNative/platform/object.h"

namespace uibridge::platform {

// Only declared, since menu.h includes this header; a shared_ptr to an incomplete type is enough
// here.
class Menu;

// Separate bits, so they can be combined: Option with Command is 0x180000.
constexpr uint64_t kEventModifierFlagOption = 0x80000;
constexpr uint64_t kEventModifierFlagCommand = 0x100000;
constexpr int kControlStateValueOff = 0;
constexpr int kControlStateValueOn = 1;

class MenuItem {
 public:
  MenuItem() : MenuItem("", "", "") {}
  MenuItem(std::string title, std::string action, std::string key_equivalent);
  static std::shared_ptr<MenuItem> separatorItem();

  bool isSeparatorItem() const { return separator_; }
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::string& action() const { return action_; }
  const std::string& keyEquivalent() const { return key_equivalent_; }
  void setKeyEquivalent(const std::string& key);
  uint64_t keyEquivalentModifierMask() const { return modifier_mask_; }
  void setKeyEquivalentModifierMask(uint64_t mask);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  std::shared_ptr<Image> image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  int state() const { return state_; }
  void setState(int state);
  std::shared_ptr<Object> representedObject() const { return represented_; }
  void setRepresentedObject(std::shared_ptr<Object> object);
  // Not retained, as with the toolkit's targets.
  ActionTarget* target() const { return target_; }
  // The item keeps a bare pointer that choose() dereferences when it isn't null, so clear it
  // before the target is destroyed.
  void setTarget(ActionTarget* target);
  std::shared_ptr<Menu> submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> submenu);

  // As when the user chooses the item: the action goes to the target, or without one to the
  // application. False when the item cannot be chosen.
  bool choose();

 private:
  std::string title_;
  std::string action_;
  std::string key_equivalent_;
  // An item given only a key matches that key with exactly Command until the mask is changed.
  uint64_t modifier_mask_ = kEventModifierFlagCommand;
  bool enabled_ = true;
  // Has no setter: separatorItem() sets it once at creation.
  bool separator_ = false;
  std::shared_ptr<Image> image_;
  int state_ = kControlStateValueOff;
  std::shared_ptr<Object> represented_;
  ActionTarget* target_ = nullptr;
  std::shared_ptr<Menu> submenu_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_MENU_ITEM_H_
