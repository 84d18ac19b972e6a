#ifndef DEMO_SYNTHETIC_DESKTOP_H_
#define DEMO_SYNTHETIC_DESKTOP_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace demo {

// A made-up remote desktop that moves: a drifting background, a window with a large frame
// counter and a label, and a square that bounces across the screen. Every picture depends only on
// its number, so the same number always gives the same pixels. Pixels are 32-bit ARGB words
// (0xAARRGGBB), rows of 4 × width bytes.
class SyntheticDesktop {
 public:
  SyntheticDesktop(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Draws picture |number| with |label| (upper-case letters, digits and spaces) in the window.
  const std::vector<uint32_t>& draw(int number, std::string_view label);

 private:
  void fillRect(int x, int y, int width, int height, uint32_t color);
  // Draws |text| with a 5 × 7 font, each font pixel a |scale| × |scale| block.
  void drawText(int x, int y, int scale, std::string_view text, uint32_t color);

  const int width_;
  const int height_;
  std::vector<uint32_t> pixels_;
};

}  // namespace demo

#endif  // DEMO_SYNTHETIC_DESKTOP_H_
