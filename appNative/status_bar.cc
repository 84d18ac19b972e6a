/*
 * Puts status items with an icon, a tooltip and a menu into the menu bar and leads menu clicks
 * back to their entries. Callers hold a numeric handle, which the free functions at the end look
 * up in one registry. Building a menu turns the tree of entries into platform items; those that
 * are not separators carry their entry and have the StatusBar as target, so a click arrives in
 * performAction and ends in that entry's clickMenuItem.
 */
#include "appNative/status_bar.h"

#include <utility>

#include "appNative/handle_registry.h"
#include "appNative/hot_key.h"
#include "appNative/menu_bar_image.h"

namespace uibridge {

namespace {

const char kMenuAction[] = "onNSMenuAction:";

HandleRegistry<StatusBar>& registry() {
  // Status items live until the process ends unless released.
  static auto* registry = new HandleRegistry<StatusBar>();
  // The registry is never deleted, so no StatusBar destructor runs during static destruction at
  // exit.
  return *registry;
}

}  // namespace

StatusBar::StatusBar()
    : status_item_(platform::SystemStatusBar::get().statusItemWithLength(
          platform::kVariableStatusItemLength)) {}

StatusBar::~StatusBar() {
  disposeMenu(items_);
}

void StatusBar::setupIcon(std::shared_ptr<platform::Image> icon) {
  platform::StatusBarButton* button = status_item_->button();
  if (!button)
    return;
  icon->setTemplate(true);
  button->setImage(std::move(icon));
}

void StatusBar::setupTooltip(const std::string& value) {
  status_item_->setToolTip(value);
}

void StatusBar::setupMenu(std::vector<std::shared_ptr<MenuItem>> items) {
  // The old entries keep their references until the new menu is shown: a build that fails
  // leaves the old menu on screen, and its clicks still reach Java.
  std::shared_ptr<platform::Menu> menu = processMenuItems(items);
  status_item_->setMenu(std::move(menu));
  std::vector<std::shared_ptr<MenuItem>> old = std::exchange(items_, std::move(items));
  disposeMenu(old);
}

// Works depth first: a submenu is complete before its parent item is added. Entries a, a separator
// and b with the child b1 are therefore added in the order a, separator, b1, b.
std::shared_ptr<platform::Menu> StatusBar::processMenuItems(
    const std::vector<std::shared_ptr<MenuItem>>& entries) {
  auto menu = std::make_shared<platform::Menu>();
  // As in AppKit, a menu that enables its items automatically would override the isEnabled value
  // set below.
  menu->setAutoenablesItems(false);
  for (const auto& entry : entries) {
    if (entry->isSeparator) {
      menu->addItem(platform::MenuItem::separatorItem());
      continue;
    }
    auto item = std::make_shared<platform::MenuItem>(entry->title, kMenuAction, "");
    if (std::optional<std::string> key = hotKeyEquivalent(entry->hotKey)) {
      item->setKeyEquivalent(*key);
      item->setKeyEquivalentModifierMask(platform::kEventModifierFlagOption);
    }
    item->setEnabled(entry->isEnabled);
    item->setImage(entry->icon());
    item->setState(entry->isSelected ? platform::kControlStateValueOn
                                     : platform::kControlStateValueOff);
    // This link is how onNSMenuAction finds the entry again from the clicked item.
    item->setRepresentedObject(entry);
    item->setTarget(this);
    if (!entry->children.empty())
      item->setSubmenu(processMenuItems(entry->children));
    menu->addItem(std::move(item));
  }
  return menu;
}

void StatusBar::onNSMenuAction(platform::MenuItem* sender) {
  auto entry = std::dynamic_pointer_cast<MenuItem>(sender->representedObject());
  if (!entry)
    return;
  entry->clickMenuItem();
}

void StatusBar::performAction(const std::string& selector, platform::MenuItem* sender) {
  if (selector != kMenuAction || !sender)
    return;
  // Exceptions from a click end here and do not reach the menu code that called.
  try {
    onNSMenuAction(sender);
  } catch (...) {
  }
}

uint64_t createStatusBar() {
  return registry().add(std::make_unique<StatusBar>());
}

void destroyStatusBar(uint64_t handle) {
  // The destructor disposes the menu model and takes the item out of the menu bar.
  registry().remove(handle);
}

void setupStatusBarIcon(uint64_t handle, const std::vector<uint8_t>& png) {
  StatusBar* bar = registry().find(handle);
  if (!bar)
    return;
  std::shared_ptr<platform::Image> image = makeMenuBarImage(png, true);
  if (!image)
    return;
  bar->setupIcon(std::move(image));
}

void setupStatusBarTooltip(uint64_t handle, const std::string& text) {
  if (StatusBar* bar = registry().find(handle))
    bar->setupTooltip(text);
}

void setupStatusBarMenu(uint64_t handle, std::vector<std::shared_ptr<MenuItem>> items) {
  StatusBar* bar = registry().find(handle);
  if (!bar) {
    // No StatusBar takes these entries over, so they have to be disposed here.
    disposeMenu(items);
    return;
  }
  bar->setupMenu(std::move(items));
}

}  // namespace uibridge
