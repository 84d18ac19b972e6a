#ifndef TESTS_E2E_VIDEO_HELPERS_H_
#define TESTS_E2E_VIDEO_HELPERS_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "proto/desktop_stream.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"

namespace e2e {

using Signal = proto::client::FrameStreamSignal;
using Buffer = proto::client::SharedFrameBuffer;

// A format of |width| x |height| with 32-bit pixels, red highest.
proto::VideoPacketFormat argbFormat(int width, int height);
// The RGB of pixel (x, y) of the test's picture number |picture|.
uint32_t testPixel(int x, int y, int picture);
proto::Rect rect(int x, int y, int width, int height);
// |raw| as one zstd frame, at the level the host uses.
std::string zstdCompressed(const std::string& raw);
// A zstd packet of picture |picture| over |rects|: their rows in order, 32-bit pixels.
proto::VideoPacket zstdPacket(const std::vector<proto::Rect>& rects,
                              int picture,
                              const proto::VideoPacketFormat* format);
// A serialised proto::HostToClient that carries |packet|.
std::string videoMessage(const proto::VideoPacket& packet);
bool isFrameSignal(const Message& message);
bool isCursorShape(const Message& message);
// Starts the desktop session and turns cursor shapes on; the host has the configuration when
// this returns.
void startDesktopWithCursorShapes(AppSide& side, test_support::WebSocketHost& host);
// The next |count| frame signals (fewer at a deadline).
std::vector<Signal> readSignals(AppSide& side, size_t count);
// The reference: libvpx's own decoding of the stream, converted to ARGB by libyuv.
std::vector<uint32_t> referenceDecode(const std::vector<std::string>& stream,
                                      int width,
                                      int height);
// The recordings in |folder|.
std::vector<std::filesystem::path> webmFiles(const std::string& folder);

}  // namespace e2e

#endif  // TESTS_E2E_VIDEO_HELPERS_H_
