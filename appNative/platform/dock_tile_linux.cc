/*
 * Reads and replaces the stored badge label, on the main thread only, as nothing else guards it.
 */
#include "appNative/platform/dock_tile.h"

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

const std::optional<std::string>& DockTile::badgeLabel() const {
  assertMainThread("DockTile::badgeLabel");
  return badge_;
}

void DockTile::setBadgeLabel(std::optional<std::string> label) {
  assertMainThread("DockTile::setBadgeLabel");
  // An empty optional removes the label.
  badge_ = std::move(label);
}

}  // namespace uibridge::platform
