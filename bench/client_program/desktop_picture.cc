/*
 * Draws numbered test pictures, packs them as compressed video packets and saves ARGB rows as PNG
 * files. A picture depends only on its size and index, so equal arguments give equal pixels.
 * drawDesktop() returns rows without padding, the layout that zstdPacket() compresses in one
 * piece, while writePng() takes a separate stride and so also accepts padded rows.
 */
#include "bench/client_program/desktop_picture.h"

#include <png.h>
#include <zstd.h>

#include <cstdio>
#include <memory>

namespace client_bench {

namespace {

// 3 x 5 digit glyphs, one bit per pixel, rows from the top.
constexpr uint16_t kDigits[10] = {0x7b6f, 0x2c97, 0x73e7, 0x73cf, 0x5bc9,
                                  0x79cf, 0x79ef, 0x7249, 0x7bef, 0x7bcf};

// Clips the rectangle to the picture, so callers may pass one that is partly or wholly outside: x0
// = -3 with w = 8 fills columns 0 to 4.
void fillRect(std::vector<uint32_t>* pixels,
              int width,
              int height,
              int x0,
              int y0,
              int w,
              int h,
              uint32_t color) {
  for (int y = std::max(y0, 0); y < std::min(y0 + h, height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x0 + w, width); ++x)
      (*pixels)[static_cast<size_t>(y) * width + x] = color;
}

}  // namespace

std::vector<uint32_t> drawDesktop(int width, int height, int index) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Dividing by width - 1 makes the last column reach exactly 255; the lower bound of 1 avoids
      // a division by zero for a picture one pixel wide.
      const uint32_t red = static_cast<uint32_t>(x * 255 / std::max(width - 1, 1));
      const uint32_t blue = static_cast<uint32_t>(y * 255 / std::max(height - 1, 1));
      pixels[static_cast<size_t>(y) * width + x] = 0xff000000u | red << 16 | 0x30u << 8 | blue;
    }
  }
  const int side = std::max(height / 6, 8);
  // At least 1, so that the modulus below cannot be zero when the square is as wide as the
  // picture.
  const int travel = std::max(width - side, 1);
  // The square moves 8 pixels per index and turns back at the edge. At 1920 x 1080 the side is
  // 180, the travel 1740 and the period 3480: index 200 gives x = 1600, while index 300 gives step
  // 2400 and so x = 1080.
  const int step = (index * 8) % (2 * travel);
  const int x = step < travel ? step : 2 * travel - step;
  fillRect(&pixels, width, height, x, height / 2 - side / 2, side, side, 0xffffd000u);

  // The index in digits of 3 x 5 cells.
  const std::string text = std::to_string(index);
  const int cell = std::max(height / 40, 2);
  for (size_t d = 0; d < text.size(); ++d) {
    // The index must not be negative, because a minus sign has no entry in the table.
    const uint16_t glyph = kDigits[text[d] - '0'];
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 3; ++column) {
        // Bit 14 is the top left cell and bit 0 the bottom right one; row 2, column 1 tests bit 7.
        if (glyph & (1 << (14 - (row * 3 + column)))) {
          // Each digit takes four cells, three for the glyph and one as a gap, after a margin of
          // two. At height 1080 a cell is 27 pixels, so the second digit starts at x = 162.
          fillRect(&pixels, width, height, cell * (2 + static_cast<int>(d) * 4 + column),
                   cell * (2 + row), cell, cell, 0xffffffffu);
        }
      }
    }
  }
  return pixels;
}

proto::VideoPacket zstdPacket(const std::vector<uint32_t>& pixels,
                              int width,
                              int height,
                              bool with_format) {
  proto::VideoPacket packet;
  packet.set_encoding(proto::VIDEO_ENCODING_ZSTD);
  if (with_format) {
    proto::VideoPacketFormat* format = packet.mutable_format();
    format->mutable_video_rect()->set_width(width);
    format->mutable_video_rect()->set_height(height);
    proto::PixelFormat* pixel_format = format->mutable_pixel_format();
    pixel_format->set_bits_per_pixel(32);
    pixel_format->set_red_max(255);
    pixel_format->set_green_max(255);
    pixel_format->set_blue_max(255);
    // The shifts match the words made by drawDesktop(): red in bits 16 to 23, green in 8 to 15,
    // blue in 0 to 7.
    pixel_format->set_red_shift(16);
    pixel_format->set_green_shift(8);
    pixel_format->set_blue_shift(0);
  }
  proto::Rect* rect = packet.add_dirty_rect();
  rect->set_width(width);
  rect->set_height(height);
  const size_t raw_size = pixels.size() * sizeof(uint32_t);
  // Sized for the worst case, so compression cannot run out of room; the string is cut to the real
  // size afterwards.
  std::string compressed(ZSTD_compressBound(raw_size), '\0');
  const size_t size =
      ZSTD_compress(compressed.data(), compressed.size(), pixels.data(), raw_size, 1);
  // A compression error leaves the data empty, but the packet is still returned.
  compressed.resize(ZSTD_isError(size) ? 0 : size);
  packet.set_data(std::move(compressed));
  return packet;
}

bool writePng(const std::string& path, const uint8_t* argb, int width, int height, int stride) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Constructed before setjmp(), so a jump back from libpng does not bypass its construction and
  // the early return still frees it.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  // With no error handlers given, libpng reports a failure in the calls below by jumping back here
  // with a nonzero value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = argb + static_cast<size_t>(y) * stride;
    // Alpha is dropped: the word 0xffffd000 is written as the bytes ff, d0, 00.
    for (int x = 0; x < width; ++x) {
      // Little-endian ARGB words: blue, green, red, alpha in memory.
      row[x * 3] = source[x * 4 + 2];
      row[x * 3 + 1] = source[x * 4 + 1];
      row[x * 3 + 2] = source[x * 4];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace client_bench
