/*
 * Replaces the button's image after the main-thread check, releasing this button's share of the
 * old one.
 */
#include "appNative/platform/status_bar_button.h"

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

void StatusBarButton::setImage(std::shared_ptr<Image> image) {
  assertMainThread("StatusBarButton::setImage");
  image_ = std::move(image);
}

}  // namespace uibridge::platform
