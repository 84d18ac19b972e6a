/*
 * Streams packed colour words into a PNG file through libpng, one converted row at a time. The
 * size check runs before the file is opened, so a mismatched picture leaves an existing file
 * alone. Once the file is open, success and failure share one cleanup path.
 */
#include "demo/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace demo {

bool writePng(const std::string& path,
              const std::vector<uint32_t>& pixels,
              int width,
              int height,
              std::string* error) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) {
    *error = "no picture to write";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Built before setjmp, so that a long jump out of the row loop does not skip its destructor.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  bool written = false;
  // libpng reports its errors by a long jump back to here.
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      const uint32_t* source = pixels.data() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        // The cast keeps the low eight bits: 0xFF3A6EA5 becomes the bytes 3A, 6E, A5.
        row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(source[x] >> 16);
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(source[x] >> 8);
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(source[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // Buffered bytes may reach the disk only here, so a failing close also counts as a failed write.
  if (std::fclose(file) != 0)
    written = false;
  if (!written)
    *error = path + ": libpng could not write it";
  return written;
}

}  // namespace demo
