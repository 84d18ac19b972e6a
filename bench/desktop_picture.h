#ifndef BENCH_DESKTOP_PICTURE_H
#define BENCH_DESKTOP_PICTURE_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

// A 32-bit ARGB picture that looks like a desktop: flat window areas, title bars and short runs of
// "text", from a fixed seed.
inline std::vector<uint32_t> desktopPicture(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFF3A6EA5);
  std::mt19937 random(42);
  for (int window = 0; window < 12; ++window) {
    const int left = static_cast<int>(random() % static_cast<unsigned>(width * 3 / 4));
    const int top = static_cast<int>(random() % static_cast<unsigned>(height * 3 / 4));
    const int right = std::min(width, left + 200 + static_cast<int>(random() % 600));
    const int bottom = std::min(height, top + 150 + static_cast<int>(random() % 400));
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        uint32_t colour = y < top + 24 ? 0xFFDDDDDD : 0xFFFFFFFF;
        // Lines of glyph-like dots.
        if (y > top + 30 && (y - top) % 16 < 9 && ((x * 7 + y * 3) % 11) < 4 &&
            (x - left) % 90 < 70)
          colour = 0xFF202020;
        pixels[static_cast<size_t>(y) * width + x] = colour;
      }
    }
  }
  return pixels;
}

// Every pixel random.
inline std::vector<uint32_t> randomPicture(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  std::mt19937 random(7);
  for (uint32_t& pixel : pixels)
    pixel = random() | 0xFF000000;
  return pixels;
}

// The same picture in RGB565.
inline std::vector<uint16_t> toRgb565(const std::vector<uint32_t>& argb) {
  std::vector<uint16_t> result(argb.size());
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint32_t pixel = argb[i];
    result[i] = static_cast<uint16_t>(((pixel >> 19) & 31) << 11 | ((pixel >> 10) & 63) << 5 |
                                      ((pixel >> 3) & 31));
  }
  return result;
}

}  // namespace bench

#endif  // BENCH_DESKTOP_PICTURE_H
