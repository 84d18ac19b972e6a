/*
 * Holds whether a window's button is enabled, which Window::describe() reports for the zoom
 * button.
 */
#ifndef APPNATIVE_PLATFORM_WINDOW_BUTTON_H_
#define APPNATIVE_PLATFORM_WINDOW_BUTTON_H_

namespace uibridge::platform {

class WindowButton {
 public:
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

 private:
  bool enabled_ = true;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_WINDOW_BUTTON_H_
