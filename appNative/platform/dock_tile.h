/*
 * Holds the Dock badge's text as an optional, so that having no label stays distinct from an empty
 * one.
 */
#ifndef APPNATIVE_PLATFORM_DOCK_TILE_H_
#define APPNATIVE_PLATFORM_DOCK_TILE_H_

#include <optional>
#include <string>

namespace uibridge::platform {

class DockTile {
 public:
  // Refers to the stored label, so copy it to keep a value across setBadgeLabel.
  const std::optional<std::string>& badgeLabel() const;
  void setBadgeLabel(std::optional<std::string> label);

 private:
  std::optional<std::string> badge_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_DOCK_TILE_H_
