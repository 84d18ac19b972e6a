/*
 * Paints a numbered test picture in software, into one pixel buffer that is reused for each
 * picture. draw paints from back to front: gradient, task bar, window, text, then the moving
 * square, so later layers cover earlier ones. Text and boxes all go through fillRect, which does
 * the clipping. The positions are computed from the picture number alone, with no state carried
 * from one picture to the next.
 */
#include "demo/synthetic_desktop.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

namespace demo {

namespace {

// 5 × 7 glyphs, one byte a row, the left pixel in bit 4.
using Glyph = std::array<uint8_t, 7>;

// Indexed by the character minus '0', so the order of the entries matters.
constexpr std::array<Glyph, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

constexpr std::array<Glyph, 26> kLetters = {{
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
}};

constexpr uint32_t kOpaque = 0xff000000u;

// Each channel is masked to its low byte, so an oversized value wraps instead of spilling into its
// neighbour.
uint32_t rgb(int red, int green, int blue) {
  return kOpaque | static_cast<uint32_t>(red & 0xff) << 16 |
         static_cast<uint32_t>(green & 0xff) << 8 | static_cast<uint32_t>(blue & 0xff);
}

// Goes from 0 up to |range| and back down as |t| grows.
int bounce(int t, int range) {
  // Without this a zero range would divide by zero below.
  if (range <= 0)
    return 0;
  // A round trip takes 2 * range steps. With range 10, t = 7 gives 7, and t = 13 gives 20 - 13 = 7
  // on the way back. This expects t not to be negative.
  const int phase = t % (2 * range);
  return phase < range ? phase : 2 * range - phase;
}

}  // namespace

SyntheticDesktop::SyntheticDesktop(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}

// The result refers to the member buffer, so the next call overwrites it; copy it to keep a
// picture.
const std::vector<uint32_t>& SyntheticDesktop::draw(int number, std::string_view label) {
  // A slowly drifting diagonal gradient.
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // The sum repeats every 512 steps and is folded into a triangle: shift 300 gives 211. Both
      // 255 and 256 give 255, and both 511 and 0 give 0, so no hard edge shows.
      const int shift = (x + y + number * 3) % 512;
      const int wave = shift < 256 ? shift : 511 - shift;
      pixels_[static_cast<size_t>(y) * width_ + x] =
          rgb(20 + wave / 6, 70 + wave / 3, 110 + wave / 4);
    }
  }

  // The task bar with a clock square that blinks every second of pictures.
  const int bar = std::max(height_ / 14, 8);
  fillRect(0, height_ - bar, width_, bar, rgb(32, 40, 48));
  // At height 720 the bar is 51 high and the square 43, with 4 pixels free above and below. At the
  // minimum bar of 8 the square has no size and vanishes.
  fillRect(width_ - bar, height_ - bar + 4, bar - 8, bar - 8,
           (number / 30) % 2 ? rgb(240, 200, 60) : rgb(90, 90, 90));

  // A window with its title bar, the picture number and the label.
  const int window_x = width_ / 10;
  const int window_y = height_ / 8;
  const int window_width = width_ * 8 / 10;
  const int window_height = height_ * 6 / 10;
  fillRect(window_x, window_y, window_width, window_height, rgb(240, 240, 236));
  fillRect(window_x, window_y, window_width, 24, rgb(58, 110, 165));
  drawText(window_x + 8, window_y + 5, 2, "TREVALIN DEMO DESKTOP", rgb(255, 255, 255));
  drawText(window_x + 24, window_y + 44, 4, "FRAME", rgb(60, 60, 60));
  char counter[16];
  // The remainder keeps the counter at four digits: picture 12345 shows 2345.
  std::snprintf(counter, sizeof(counter), "%04d", number % 10000);
  drawText(window_x + 24, window_y + 84, 10, counter, rgb(20, 20, 20));
  drawText(window_x + 24, window_y + 170, 4, label, rgb(180, 60, 40));

  // The square that bounces over everything.
  const int side = std::max(std::min(width_, height_) / 8, 4);
  // Subtracting the side, and below also the bar, keeps the whole square on screen and above the
  // task bar.
  fillRect(bounce(number * 7, width_ - side), bounce(number * 5, height_ - bar - side), side, side,
           rgb(250, 140, 30));
  return pixels_;
}

void SyntheticDesktop::fillRect(int x, int y, int width, int height, uint32_t color) {
  // Clamping the edges, not the width, cuts off just the hidden part: x = -5 with width 20 fills
  // columns 0 to 14.
  const int left = std::clamp(x, 0, width_);
  const int right = std::clamp(x + width, 0, width_);
  const int top = std::clamp(y, 0, height_);
  const int bottom = std::clamp(y + height, 0, height_);
  for (int row = top; row < bottom; ++row)
    std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(row) * width_ + left, right - left,
                color);
}

void SyntheticDesktop::drawText(int x, int y, int scale, std::string_view text, uint32_t color) {
  for (const char c : text) {
    const Glyph* glyph = nullptr;
    if (c >= '0' && c <= '9')
      glyph = &kDigits[static_cast<size_t>(c - '0')];
    else if (c >= 'A' && c <= 'Z')
      glyph = &kLetters[static_cast<size_t>(c - 'A')];
    if (glyph) {
      for (int row = 0; row < 7; ++row) {
        for (int column = 0; column < 5; ++column) {
          if ((*glyph)[static_cast<size_t>(row)] & (0x10 >> column))
            fillRect(x + column * scale, y + row * scale, scale, scale, color);
        }
      }
    }
    // Five columns plus one blank, so scale 2 advances 12 pixels. Characters without a glyph, such
    // as spaces, advance too.
    x += 6 * scale;
  }
}

}  // namespace demo
