#include "appNative/platform/image.h"

#include <png.h>

#include <cstdio>

#include "appNative/platform/main_run_loop.h"

namespace uibridge::platform {

namespace {
// While describe() draws a handler image, decoded images drawn by the handler note themselves
// here. Images are only drawn on the main thread.
std::string* g_drawn = nullptr;
}  // namespace

std::shared_ptr<Image> Image::fromData(const uint8_t* bytes, size_t length) {
  assertMainThread("Image::fromData");
  if (!bytes || length == 0)
    return nullptr;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes, length))
    return nullptr;
  png.format = PNG_FORMAT_RGBA;
  // The whole picture is decoded, so that truncated data counts as undecodable.
  std::vector<uint8_t> pixels(static_cast<uint64_t>(PNG_IMAGE_SIZE(png)));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  std::shared_ptr<Image> image(new Image());
  image->pixels_wide_ = static_cast<int>(png.width);
  image->pixels_high_ = static_cast<int>(png.height);
  image->width_ = png.width;
  image->height_ = png.height;
  return image;
}

std::shared_ptr<Image> Image::withSize(double width, double height, DrawingHandler handler) {
  assertMainThread("Image::withSize");
  std::shared_ptr<Image> image(new Image());
  image->width_ = width;
  image->height_ = height;
  image->handler_ = std::move(handler);
  return image;
}

bool Image::drawInRect(const Rect& rect) {
  assertMainThread("Image::drawInRect");
  last_drawn_ = rect;
  if (handler_)
    return handler_(rect);
  if (g_drawn) {
    char text[96];
    snprintf(text, sizeof(text), "%s%dx%dpx@%gx%g", g_drawn->empty() ? "" : "+", pixels_wide_,
             pixels_high_, rect.width, rect.height);
    *g_drawn += text;
  }
  return pixels_wide_ > 0;
}

std::string Image::describe() {
  char text[160];
  if (!handler_) {
    snprintf(text, sizeof(text), "%gx%g%s %dx%dpx", width_, height_, template_ ? " template" : "",
             pixels_wide_, pixels_high_);
    return text;
  }
  // Draws through the handler into a recording image to see what it paints.
  std::string drawn;
  std::string* outer = g_drawn;
  g_drawn = &drawn;
  bool ok = handler_(Rect{0, 0, width_, height_});
  g_drawn = outer;
  snprintf(text, sizeof(text), "%gx%g%s ", width_, height_, template_ ? " template" : "");
  return text + (ok ? drawn : std::string("failed"));
}

}  // namespace uibridge::platform
