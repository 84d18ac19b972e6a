/*
 * Holds the image of a status item's button, shared with whoever else uses it; an empty pointer
 * means no image.
 */
#ifndef APPNATIVE_PLATFORM_STATUS_BAR_BUTTON_H_
#define APPNATIVE_PLATFORM_STATUS_BAR_BUTTON_H_

#include <memory>

#include "appNative/platform/image.h"

namespace uibridge::platform {

class StatusBarButton {
 public:
  std::shared_ptr<Image> image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);

 private:
  std::shared_ptr<Image> image_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_STATUS_BAR_BUTTON_H_
