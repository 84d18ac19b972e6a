#ifndef APPNATIVE_PLATFORM_IMAGE_H_
#define APPNATIVE_PLATFORM_IMAGE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uibridge::platform {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// An image: either decoded pixels or a size with a drawing handler that draws it on demand.
class Image {
 public:
  using DrawingHandler = std::function<bool(const Rect&)>;

  // Decodes PNG bytes; nothing when they do not decode.
  static std::shared_ptr<Image> fromData(const uint8_t* bytes, size_t length);
  static std::shared_ptr<Image> withSize(double width, double height, DrawingHandler handler);

  double width() const { return width_; }
  double height() const { return height_; }
  int pixelsWide() const { return pixels_wide_; }
  int pixelsHigh() const { return pixels_high_; }
  bool isTemplate() const { return template_; }
  void setTemplate(bool value) { template_ = value; }

  // Draws the image into `rect`: a decoded image records where it was drawn, a handler image
  // runs its handler.
  bool drawInRect(const Rect& rect);
  // What drawing this image draws, e.g. "18x18 template from 64x64px", for tests.
  std::string describe();

 private:
  Image() = default;

  double width_ = 0;
  double height_ = 0;
  int pixels_wide_ = 0;
  int pixels_high_ = 0;
  bool template_ = false;
  DrawingHandler handler_;
  Rect last_drawn_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_IMAGE_H_
