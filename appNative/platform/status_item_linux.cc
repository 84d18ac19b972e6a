/*
 * Registers each status item with the shared bar for exactly its lifetime and prints its state.
 * The bar stores bare pointers, so the destructor's removal is what keeps that list free of
 * dangling entries.
 */
#include "appNative/platform/status_item.h"

#include <algorithm>
#include <cstdio>

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

StatusItem::StatusItem(double length) : length_(length) {
  assertMainThread("StatusItem::StatusItem");
  // Appending keeps the list in creation order, oldest first.
  SystemStatusBar::get().items_.push_back(this);
}

StatusItem::~StatusItem() {
  assertMainThread("StatusItem::~StatusItem");
  auto& items = SystemStatusBar::get().items_;
  items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

void StatusItem::setToolTip(const std::string& text) {
  assertMainThread("StatusItem::setToolTip");
  tool_tip_ = text;
}

void StatusItem::setMenu(std::shared_ptr<Menu> menu) {
  assertMainThread("StatusItem::setMenu");
  menu_ = std::move(menu);
}

std::string StatusItem::describe() {
  assertMainThread("StatusItem::describe");
  char length[32];
  // %g drops trailing zeros: 24.0 prints as "24".
  snprintf(length, sizeof(length), "%g", length_);
  std::string text = std::string("length=") + length;
  text += " image=" + (button_.image() ? button_.image()->describe() : std::string("none"));
  text += " tooltip=[" + tool_tip_ + "]";
  if (!menu_)
    return text + " menu=none\n";
  text += std::string(" menu autoenables=") + (menu_->autoenablesItems() ? "1" : "0") + "\n";
  // Items are indented by two spaces to sit under the status item's own line.
  return text + menu_->dump(2);
}

}  // namespace uibridge::platform
