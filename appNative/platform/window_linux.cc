/*
 * Models a window as plain fields plus a log of setter calls. Each setter first writes its entry
 * through log(), which also does the main-thread check, and then stores the value; getters check
 * the thread themselves. The log therefore gives the order of calls, while describe() gives the
 * state they led to.
 */
#include "appNative/platform/window.h"

#include <cstdio>

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

const char kColorClear[] = "clearColor";

// Initial values leave no log entry, so the log starts empty. Visibility has no setter and stays
// as given here.
Window::Window(uint64_t style_mask, bool has_zoom_button, bool visible)
    : style_mask_(style_mask), visible_(visible) {
  if (has_zoom_button)
    zoom_button_ = std::make_unique<WindowButton>();
}

uint64_t Window::styleMask() const {
  assertMainThread("Window::styleMask");
  return style_mask_;
}

void Window::setStyleMask(uint64_t mask) {
  // Logged in decimal: titled, closable and resizable together are 1 + 2 + 8, giving
  // "setStyleMask:11".
  log("setStyleMask:" + std::to_string(mask));
  style_mask_ = mask;
}

bool Window::isOpaque() const {
  assertMainThread("Window::isOpaque");
  return opaque_;
}

void Window::setOpaque(bool opaque) {
  log(std::string("setOpaque:") + (opaque ? "YES" : "NO"));
  opaque_ = opaque;
}

bool Window::hasShadow() const {
  assertMainThread("Window::hasShadow");
  return shadow_;
}

void Window::setHasShadow(bool shadow) {
  log(std::string("setHasShadow:") + (shadow ? "YES" : "NO"));
  shadow_ = shadow;
}

const std::string& Window::backgroundColor() const {
  assertMainThread("Window::backgroundColor");
  return background_;
}

void Window::setBackgroundColor(const std::string& color) {
  log("setBackgroundColor:" + color);
  background_ = color;
}

int Window::titleVisibility() const {
  assertMainThread("Window::titleVisibility");
  return title_visibility_;
}

void Window::setTitleVisibility(int visibility) {
  log("setTitleVisibility:" + std::to_string(visibility));
  title_visibility_ = visibility;
}

bool Window::titlebarAppearsTransparent() const {
  assertMainThread("Window::titlebarAppearsTransparent");
  return titlebar_transparent_;
}

void Window::setTitlebarAppearsTransparent(bool transparent) {
  log(std::string("setTitlebarAppearsTransparent:") + (transparent ? "YES" : "NO"));
  titlebar_transparent_ = transparent;
}

std::shared_ptr<const Appearance> Window::appearance() const {
  assertMainThread("Window::appearance");
  return appearance_;
}

void Window::setAppearance(std::shared_ptr<const Appearance> appearance) {
  // The name has to be read before the move below empties the pointer. Null is accepted and logged
  // as "nil".
  log("setAppearance:" + (appearance ? appearance->name() : std::string("nil")));
  appearance_ = std::move(appearance);
}

WindowButton* Window::standardWindowButton(int kind) {
  assertMainThread("Window::standardWindowButton");
  // Only the zoom button is modelled, so other kinds give null, as does a window built without
  // one. The window keeps ownership of the result.
  return kind == kWindowZoomButton ? zoom_button_.get() : nullptr;
}

bool Window::isVisible() const {
  assertMainThread("Window::isVisible");
  return visible_;
}

std::string Window::describe() const {
  assertMainThread("Window::describe");
  std::string text = "styleMask=" + std::to_string(style_mask_);
  text += std::string(" opaque=") + (opaque_ ? "YES" : "NO");
  text += std::string(" shadow=") + (shadow_ ? "YES" : "NO");
  text += " background=" + background_;
  text += " title=" + std::to_string(title_visibility_);
  text += std::string(" transparent=") + (titlebar_transparent_ ? "YES" : "NO");
  text += " appearance=" + (appearance_ ? appearance_->name() : std::string("nil"));
  text += " zoom=";
  // Tells a missing button ("none") from a disabled one. A change made through WindowButton shows
  // up here but not in the setter log.
  text += zoom_button_ ? (zoom_button_->isEnabled() ? "enabled" : "disabled") : "none";
  return text;
}

void Window::log(const std::string& entry) {
  // One shared label serves all setters, so a failed check doesn't name the setter involved.
  assertMainThread("Window setter");
  // Appended even when the new value equals the old, so repeated calls remain visible.
  log_.push_back(entry);
}

}  // namespace uibridge::platform
