#include "appNative/menu_bar_image.h"

namespace uibridge {

namespace {
constexpr double kImageSize = 18.0;
}  // namespace

std::shared_ptr<platform::Image> makeMenuBarImage(const std::vector<uint8_t>& bytes,
                                                  bool as_template) {
  std::shared_ptr<platform::Image> decoded = platform::Image::fromData(bytes.data(), bytes.size());
  if (!decoded)
    return nullptr;
  // The handler keeps the decoded image alive; it draws it whenever the new image is drawn.
  auto image =
      platform::Image::withSize(kImageSize, kImageSize, [decoded](const platform::Rect& rect) {
        decoded->drawInRect(rect);
        return true;
      });
  if (as_template)
    image->setTemplate(true);
  return image;
}

}  // namespace uibridge
