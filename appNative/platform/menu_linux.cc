/*
 * Keeps an ordered list of shared menu items and walks it, descending into submenus, to find a
 * shortcut or print the tree. Menu bar visibility and the add-failure countdown are process-wide,
 * not per menu. The recursive walks end only if no menu contains itself through its submenus.
 */
#include "appNative/platform/menu.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

namespace {
bool g_menu_bar_visible = true;
// Atomic because failAddItemAt may run on another thread than addItem.
std::atomic<int> g_fail_add_item_at{0};
}  // namespace

Menu::Menu() {
  assertMainThread("Menu::Menu");
}

void Menu::setMenuBarVisible(bool visible) {
  assertMainThread("Menu::setMenuBarVisible");
  g_menu_bar_visible = visible;
}

bool Menu::menuBarVisible() {
  assertMainThread("Menu::menuBarVisible");
  return g_menu_bar_visible;
}

void Menu::failAddItemAt(int call) {
  g_fail_add_item_at.store(call);
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
  assertMainThread("Menu::addItem");
  // Counts down across all menus. From 2, the first call sees 2 and adds its item; the second sees
  // 1, throws and leaves 0. The test for > 0 stops the countdown there, so later calls add
  // normally.
  if (g_fail_add_item_at.load() > 0 && g_fail_add_item_at.fetch_sub(1) == 1)
    throw std::bad_alloc();
  // Null items are dropped, so the loops below can dereference every entry.
  if (item)
    items_.push_back(std::move(item));
}

int Menu::numberOfItems() const {
  assertMainThread("Menu::numberOfItems");
  return static_cast<int>(items_.size());
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(int index) const {
  assertMainThread("Menu::itemAtIndex");
  if (index < 0 || static_cast<size_t>(index) >= items_.size())
    return nullptr;
  return items_[static_cast<size_t>(index)];
}

void Menu::setAutoenablesItems(bool value) {
  assertMainThread("Menu::setAutoenablesItems");
  autoenables_ = value;
}

void Menu::update() {
  assertMainThread("Menu::update");
  // Only counts the call; no item is enabled or disabled here.
  ++updates_;
}

std::shared_ptr<MenuItem> Menu::itemForKey(const std::string& key, uint64_t modifiers) const {
  assertMainThread("Menu::itemForKey");
  for (const auto& item : items_) {
    // Modifiers must be equal, not merely included: Command with Option doesn't match a Command
    // item. An empty key never matches, or items without a shortcut would be found.
    if (!item->isSeparatorItem() && item->isEnabled() && !key.empty() &&
        item->keyEquivalent() == key && item->keyEquivalentModifierMask() == modifiers) {
      return item;
    }
    // The submenu is searched even if its own item is disabled, and before later items, so a match
    // inside it wins over one further down this menu.
    if (item->submenu()) {
      if (auto found = item->submenu()->itemForKey(key, modifiers))
        return found;
    }
  }
  return nullptr;
}

std::string Menu::dump(int indent) const {
  assertMainThread("Menu::dump");
  std::string text;
  for (const auto& item : items_) {
    text.append(static_cast<size_t>(indent), ' ');
    if (item->isSeparatorItem()) {
      text += "---\n";
      continue;
    }
    // A 64-bit value needs at most 16 hex digits, so with "0x" and the terminator 19 bytes
    // suffice.
    char mask[32];
    snprintf(mask, sizeof(mask), "0x%llx",
             static_cast<unsigned long long>(item->keyEquivalentModifierMask()));
    text += "[" + item->title() + "] action=" + item->action() + " key=" + item->keyEquivalent() +
            " mask=" + mask;
    text += std::string(" enabled=") + (item->isEnabled() ? "1" : "0");
    text += " state=" + std::to_string(item->state());
    text += std::string(" target=") + (item->target() ? "set" : "none");
    text += " image=" + (item->image() ? item->image()->describe() : std::string("none"));
    if (item->submenu()) {
      text += std::string(" autoenables=") + (item->submenu()->autoenablesItems() ? "1" : "0");
      text += '\n';
      text += item->submenu()->dump(indent + 2);
      continue;
    }
    text += "\n";
  }
  return text;
}

}  // namespace uibridge::platform
