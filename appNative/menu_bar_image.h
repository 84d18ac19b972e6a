#ifndef APPNATIVE_MENU_BAR_IMAGE_H_
#define APPNATIVE_MENU_BAR_IMAGE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "appNative/platform/image.h"

namespace uibridge {

// Main thread. An 18 x 18 point image that draws the decoded `bytes` into its whole rectangle,
// marked as a template when asked; none when the bytes do not decode.
std::shared_ptr<platform::Image> makeMenuBarImage(const std::vector<uint8_t>& bytes,
                                                  bool as_template);

}  // namespace uibridge

#endif  // APPNATIVE_MENU_BAR_IMAGE_H_
