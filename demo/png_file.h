#ifndef DEMO_PNG_FILE_H_
#define DEMO_PNG_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// Writes a picture of ARGB words (0xAARRGGBB, |width| a row) as an 8-bit RGB PNG file; the alpha
// byte is left out. False with |*error| set when the file cannot be written.
bool writePng(const std::string& path,
              const std::vector<uint32_t>& pixels,
              int width,
              int height,
              std::string* error);

}  // namespace demo

#endif  // DEMO_PNG_FILE_H_
