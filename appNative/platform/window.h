#ifndef APPNATIVE_PLATFORM_WINDOW_H_
#define APPNATIVE_PLATFORM_WINDOW_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appNative/platform/appearance.h"
#include "appNative/platform/window_button.h"

namespace uibridge::platform {

constexpr uint64_t kWindowStyleMaskTitled = 1 << 0;
constexpr uint64_t kWindowStyleMaskClosable = 1 << 1;
constexpr uint64_t kWindowStyleMaskResizable = 1 << 3;
constexpr uint64_t kWindowStyleMaskFullSizeContentView = 1 << 15;
constexpr int kWindowTitleVisible = 0;
constexpr int kWindowTitleHidden = 1;
constexpr int kWindowZoomButton = 2;

extern const char kColorClear[];

// One window of the application. Every setter is logged, so that tests see the calls and
// their order, not only the final state.
class Window {
 public:
  Window(uint64_t style_mask, bool has_zoom_button, bool visible);

  uint64_t styleMask() const;
  void setStyleMask(uint64_t mask);
  bool isOpaque() const;
  void setOpaque(bool opaque);
  bool hasShadow() const;
  void setHasShadow(bool shadow);
  const std::string& backgroundColor() const;
  void setBackgroundColor(const std::string& color);
  int titleVisibility() const;
  void setTitleVisibility(int visibility);
  bool titlebarAppearsTransparent() const;
  void setTitlebarAppearsTransparent(bool transparent);
  std::shared_ptr<const Appearance> appearance() const;
  void setAppearance(std::shared_ptr<const Appearance> appearance);
  // Null when the window has no such button.
  WindowButton* standardWindowButton(int kind);
  bool isVisible() const;

  // "styleMask=... opaque=... shadow=... background=... title=... transparent=... appearance=...
  // zoom=...".
  std::string describe() const;
  const std::vector<std::string>& setterLog() const { return log_; }

 private:
  void log(const std::string& entry);

  uint64_t style_mask_;
  bool opaque_ = true;
  bool shadow_ = true;
  std::string background_ = "windowBackgroundColor";
  int title_visibility_ = kWindowTitleVisible;
  bool titlebar_transparent_ = false;
  std::shared_ptr<const Appearance> appearance_;
  std::unique_ptr<WindowButton> zoom_button_;
  bool visible_;
  std::vector<std::string> log_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_WINDOW_H_
