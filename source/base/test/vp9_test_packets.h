#ifndef BASE_TEST_VP9_TEST_PACKETS_H
#define BASE_TEST_VP9_TEST_PACKETS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/test/vpx_test_encoder.h"

// Hostile and unusual VP9 packets made from the real encoder's output, for tests, benchmarks and
// fuzz seeds: superframes built from frames, and inter frames that name a size of their own.
namespace base::test {

// A superframe index that names frames of |sizes| bytes.
inline std::string vp9SuperframeIndex(const std::vector<size_t>& sizes) {
  size_t largest = 0;
  for (const size_t size : sizes)
    largest = std::max(largest, size);
  int magnitude = 1;
  while (magnitude < 4 && (largest >> (magnitude * 8)) != 0)
    ++magnitude;
  const char marker =
      static_cast<char>(0xc0 | ((magnitude - 1) << 3) | (static_cast<int>(sizes.size()) - 1));
  std::string index(1, marker);
  for (const size_t size : sizes) {
    for (int byte = 0; byte < magnitude; ++byte)
      index += static_cast<char>((size >> (byte * 8)) & 0xff);
  }
  return index + marker;
}

// |frames| (1 .. 8) one after another, then the index of their sizes.
inline std::string vp9Superframe(const std::vector<std::string>& frames) {
  std::string packet;
  std::vector<size_t> sizes;
  for (const std::string& frame : frames) {
    packet += frame;
    sizes.push_back(frame.size());
  }
  return packet + vp9SuperframeIndex(sizes);
}

// Bit |position| onwards of |data|, most significant first.
inline uint32_t vp9Bits(const std::string& data, size_t position, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i, ++position) {
    const size_t byte = position / 8;
    const uint32_t bit =
        byte < data.size() ? (static_cast<uint8_t>(data[byte]) >> (7 - position % 8)) & 1 : 0;
    value = (value << 1) | bit;
  }
  return value;
}

inline void setVp9Bits(std::string* data, size_t position, int count, uint32_t value) {
  for (int i = count - 1; i >= 0; --i, ++position) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (position % 8));
    char& byte = (*data)[position / 8];
    byte = static_cast<char>(((value >> i) & 1) ? (byte | mask) : (byte & ~mask));
  }
}

// In a profile 0 inter frame that is shown, not error resilient and names its size (none of its
// references has it), the size fields follow 33 bits of header: marker, profile, three flags,
// the frame context reset, the references refreshed, three references and three "not this one"
// bits.
constexpr size_t kVp9ExplicitSizeBit = 33;

// The size that such an inter frame names, or 0 × 0 when |frame| is no such frame.
inline std::pair<int, int> vp9ExplicitInterFrameSize(const std::string& frame) {
  // Marker 2, profile 0, not an existing frame, inter, shown, not error resilient.
  const bool shape = vp9Bits(frame, 0, 8) == 0x86 && vp9Bits(frame, 30, 3) == 0;
  if (!shape || frame.size() < 11)
    return {0, 0};
  return {static_cast<int>(vp9Bits(frame, kVp9ExplicitSizeBit, 16)) + 1,
          static_cast<int>(vp9Bits(frame, kVp9ExplicitSizeBit + 16, 16)) + 1};
}

// Makes such an inter frame name |width| × |height| (1 .. 65536) in place; false when it is no
// such frame.
inline bool setVp9ExplicitInterFrameSize(std::string* frame, int width, int height) {
  if (vp9ExplicitInterFrameSize(*frame).first == 0)
    return false;
  setVp9Bits(frame, kVp9ExplicitSizeBit, 16, static_cast<uint32_t>(width - 1));
  setVp9Bits(frame, kVp9ExplicitSizeBit + 16, 16, static_cast<uint32_t>(height - 1));
  return true;
}

struct Vp9ResizingStream {
  // A key frame of width × height and the inter frames that follow it.
  std::vector<std::string> frames;
  // The next inter frame after them, shrunk to half the size in each dimension: it names its
  // size, since no reference has it. (Shrunk, not grown: libvpx's encoder reads past its buffers
  // when an inter frame grows.)
  std::string resized;
};

// |count| frames of |width| × |height| and a resized one; empty when the encoder fails.
inline Vp9ResizingStream vp9ResizingStream(int width, int height, int count, int threads = 1) {
  Vp9ResizingStream result;
  VpxTestEncoder encoder(true, width, height, false, threads);
  if (!encoder.ok())
    return result;
  for (int index = 1; index <= count; ++index) {
    std::vector<EncodedPacket> packets = encoder.encode(index, TestPicture::kGradient, index == 1);
    if (packets.size() != 1)
      return Vp9ResizingStream();
    result.frames.push_back(std::move(packets[0].data));
  }
  if (!encoder.resize(width / 2, height / 2))
    return Vp9ResizingStream();
  std::vector<EncodedPacket> resized = encoder.encode(count + 1);
  if (resized.size() != 1 || resized[0].key_frame)
    return Vp9ResizingStream();
  result.resized = std::move(resized[0].data);
  return result;
}

}  // namespace base::test

#endif  // BASE_TEST_VP9_TEST_PACKETS_H
