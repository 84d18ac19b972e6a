#ifndef BENCH_CLIENT_PROGRAM_DESKTOP_PICTURE_H_
#define BENCH_CLIENT_PROGRAM_DESKTOP_PICTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "proto/desktop_stream.h"

namespace client_bench {

// A synthetic desktop of |width| x |height| 32-bit ARGB pixels for picture |index|: a gradient
// background, a square that moves with the index and the index itself in large digits.
std::vector<uint32_t> drawDesktop(int width, int height, int index);

// The whole picture as a zstd video packet (the host's raw-frame encoding), with the format when
// |with_format|.
proto::VideoPacket zstdPacket(const std::vector<uint32_t>& pixels,
                              int width,
                              int height,
                              bool with_format);

// Writes ARGB rows of |stride| bytes as an 8-bit RGB PNG file; false on failure.
bool writePng(const std::string& path, const uint8_t* argb, int width, int height, int stride);

}  // namespace client_bench

#endif  // BENCH_CLIENT_PROGRAM_DESKTOP_PICTURE_H_
