/*
 * Builds VP9 frame headers and superframe indexes by hand and checks what the parser makes of
 * them. Frame headers are written field by field through a small bit writer, indexes as plain
 * bytes after filler data. Both go through thin adapters into readFrameSize and
 * readSuperframeIndex, and tables of cases hold the expected results. The last test closes the
 * loop by reading back the index that appendSingleFrameIndex wrote.
 */
#include "base/codec/vp9_headers.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base::vp9 {
namespace {

// Writes header fields most significant bit first, as the bitstream holds them.
class Bits {
 public:
  // Appends the low |count| bits of |value| and returns the writer, so that a header reads as one
  // chain of fields. For example, put(2, 2) followed by put(0, 2) leaves the bits 1000 at the top
  // of the first byte, 0x80.
  Bits& put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      // A byte is added only when the one before it is full, so back() below is valid for every
      // bit. It starts as zero: a 0 bit needs no write, and the unused tail of the last byte reads
      // as zeros.
      if (position_ % 8 == 0)
        bytes_.push_back('\0');
      if ((value >> i) & 1)
        bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (position_ % 8)));
      ++position_;
    }
    return *this;
  }

  // The header so far, then zero bytes for the rest of a frame.
  std::string frame(size_t padding = 8) const { return bytes_ + std::string(padding, '\0'); }
  // The header with no padding, for frames that must end early. It still ends on a whole byte, so
  // up to seven zero bits can follow the last field.
  std::string bytes() const { return bytes_; }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// The parser keeps its own constant in an unnamed namespace, so the value is repeated here and
// must stay equal to it.
constexpr uint32_t kSync = 0x498342;

// Marker and profile, and for profile 3 its reserved bit.
Bits start(uint32_t profile, uint32_t reserved = 0) {
  Bits bits;
  // The low bit of the profile comes first: profile 1 is written as 10 1 0 and profile 2 as 10 0
  // 1, marker included.
  bits.put(2, 2).put(profile & 1, 1).put(profile >> 1, 1);
  if (profile == 3)
    bits.put(reserved, 1);
  return bits;
}

FrameSize read(const std::string& frame) {
  return readFrameSize(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
}

// Takes readFrameSize down each of its branches: key, intra-only, inter and shown existing frames,
// colour configurations with and without the optional bits, and headers that are wrong or cut
// short.
TEST(Vp9HeadersTest, FrameSizes) {
  using Kind = FrameSize::Kind;
  struct Case {
    const char* name;
    std::string frame;
    Kind kind;
    Size size;
  };
  // After start() the single bits are show-existing, frame type (0 for a key frame), show and
  // error resilience. Sizes are stored less one, so 1919 stands for 1920 and 65535 for 65536. The
  // cut key frame holds exactly 64 bits, which leaves four bits of its height missing. The cut
  // inter frame fills 32 bits, while its third reference flag would be the 33rd. Both use bytes(),
  // because the padding of frame() would supply the missing bits as zeros.
  const std::vector<Case> cases = {
      {"key frame, profile 0",
       start(0)
           .put(0, 1)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(kSync, 24)
           .put(2, 3)
           .put(0, 1)
           .put(1919, 16)
           .put(1079, 16)
           .frame(),
       Kind::kExplicit, Size(1920, 1080)},
      {"key frame, profile 1, 4:4:4",
       start(1)
           .put(0, 1)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(kSync, 24)
           .put(1, 3)
           .put(0, 1)
           .put(0, 3)
           .put(63, 16)
           .put(47, 16)
           .frame(),
       Kind::kExplicit, Size(64, 48)},
      {"key frame, profile 2, RGB",
       start(2)
           .put(0, 1)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(kSync, 24)
           .put(1, 1)
           .put(7, 3)
           .put(99, 16)
           .put(9, 16)
           .frame(),
       Kind::kExplicit, Size(100, 10)},
      {"key frame, profile 3, RGB",
       start(3)
           .put(0, 1)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(kSync, 24)
           .put(0, 1)
           .put(7, 3)
           .put(0, 1)
           .put(16383, 16)
           .put(16383, 16)
           .frame(),
       Kind::kExplicit, Size(16384, 16384)},
      {"intra-only frame, profile 0",
       start(0)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(0, 1)
           .put(1, 1)
           .put(0, 2)
           .put(kSync, 24)
           .put(0x01, 8)
           .put(639, 16)
           .put(359, 16)
           .frame(),
       Kind::kExplicit, Size(640, 360)},
      {"intra-only frame, profile 1, error resilient",
       start(1)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(1, 1)
           .put(1, 1)
           .put(kSync, 24)
           .put(2, 3)
           .put(1, 1)
           .put(1, 1)
           .put(0, 1)
           .put(0, 1)
           .put(0xff, 8)
           .put(65535, 16)
           .put(0, 16)
           .frame(),
       Kind::kExplicit, Size(65536, 1)},
      {"inter frame naming its size",
       start(0)
           .put(0, 1)
           .put(1, 1)
           .put(1, 1)
           .put(0, 1)
           .put(0, 2)
           .put(0x04, 8)
           .put(0x123, 12)
           .put(0, 3)
           .put(16383, 16)
           .put(11519, 16)
           .frame(),
       Kind::kExplicit, Size(16384, 11520)},
      {"hidden inter frame, error resilient",
       start(0)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(0x04, 8)
           .put(0x123, 12)
           .put(0, 3)
           .put(99, 16)
           .put(99, 16)
           .frame(),
       Kind::kExplicit, Size(100, 100)},
      {"inter frame sized by its third reference",
       start(0)
           .put(0, 1)
           .put(1, 1)
           .put(1, 1)
           .put(0, 1)
           .put(0, 2)
           .put(0x04, 8)
           .put(0, 12)
           .put(0, 2)
           .put(1, 1)
           .frame(),
       Kind::kFromReference, Size()},
      {"existing frame shown", start(0).put(1, 1).put(5, 3).frame(0), Kind::kFromReference, Size()},
      {"wrong marker", Bits().put(1, 2).put(0, 6).put(0, 8).frame(), Kind::kUnreadable, Size()},
      {"profile 3 with its reserved bit set", start(3, 1).put(0, 4).frame(), Kind::kUnreadable,
       Size()},
      {"wrong sync code",
       start(0)
           .put(0, 1)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(kSync + 1, 24)
           .put(0, 4)
           .put(1, 16)
           .put(1, 16)
           .frame(),
       Kind::kUnreadable, Size()},
      {"key frame ending in its size",
       start(0)
           .put(0, 1)
           .put(0, 1)
           .put(1, 1)
           .put(0, 1)
           .put(kSync, 24)
           .put(2, 3)
           .put(0, 1)
           .put(1919, 16)
           .put(1079, 12)
           .bytes(),
       Kind::kUnreadable, Size()},
      {"inter frame ending in its references",
       start(0).put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 2).put(0, 8).put(0, 7).bytes(),
       Kind::kUnreadable, Size()},
      {"existing frame without its index", start(3).put(1, 1).bytes(), Kind::kUnreadable, Size()},
      {"empty", std::string(), Kind::kUnreadable, Size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameSize size = read(c.frame);
    EXPECT_EQ(size.kind, c.kind);
    // Compared for the other kinds too: a frame without a size of its own must leave the default
    // Size() and no half-read numbers.
    EXPECT_EQ(size.size, c.size);
  }
}

// Takes ints so that values above 0x7f, such as 0xc9, can be listed without a cast at each one.
std::string raw(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values)
    bytes += static_cast<char>(value);
  return bytes;
}

SuperframeIndex readIndex(const std::string& packet) {
  return readSuperframeIndex(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
}

// Covers each status, with the sums of the sizes one byte over, one byte under and exactly on the
// length of the data.
TEST(Vp9HeadersTest, SuperframeIndexes) {
  using Status = SuperframeIndex::Status;
  // 300 bytes match the 100 and 200 of the valid case. The filler 0x11 has none of its top three
  // bits set, so it cannot pass for an index marker when it ends the packet.
  const std::string frames(300, '\x11');
  struct Case {
    const char* name;
    std::string packet;
    Status status;
    std::vector<uint32_t> sizes;
  };
  // The marker 0xc9 is 110 01 001 in bits: two bytes for each size and two frames, so an index of
  // 2 + 2 * 2 = 6 bytes. Sizes are little endian: 0x2c, 1 is 300, which makes the empty-frame case
  // add up and leaves the zero size as its only defect. A lone 0xc0 announces three bytes and the
  // packet has one.
  const std::vector<Case> cases = {
      {"no marker", frames, Status::kAbsent, {}},
      {"empty", std::string(), Status::kAbsent, {}},
      // Two frames of 100 and 200 bytes, two bytes for each size.
      {"two frames", frames + raw({0xc9, 0x64, 0, 0xc8, 0, 0xc9}), Status::kValid, {100, 200}},
      {"three frames of one byte",
       frames.substr(0, 3) + raw({0xc2, 1, 1, 1, 0xc2}),
       Status::kValid,
       {1, 1, 1}},
      {"sizes beyond the data",
       frames + raw({0xc9, 0x64, 0, 0xc9, 0, 0xc9}),
       Status::kInconsistent,
       {}},
      {"sizes short of the data",
       frames + raw({0xc9, 0x64, 0, 0xc7, 0, 0xc9}),
       Status::kInconsistent,
       {}},
      {"an empty frame", frames + raw({0xc9, 0, 0, 0x2c, 1, 0xc9}), Status::kInconsistent, {}},
      {"first marker differs",
       frames + raw({0xc8, 0x64, 0, 0xc8, 0, 0xc9}),
       Status::kMalformed,
       {}},
      {"shorter than its index", raw({0, 0xc9}), Status::kMalformed, {}},
      {"marker alone", raw({0xc0}), Status::kMalformed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SuperframeIndex index = readIndex(c.packet);
    EXPECT_EQ(index.status, c.status);
    // Only a valid index has its count, sizes and length compared; the refused cases list no
    // sizes.
    if (c.status != Status::kValid)
      continue;
    ASSERT_EQ(index.frame_count, static_cast<int>(c.sizes.size()));
    size_t total = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(index.frame_sizes[i], c.sizes[i]) << i;
      total += c.sizes[i];
    }
    // In a valid packet the index is whatever the frames leave over: 306 - 300 = 6 bytes for the
    // first one.
    EXPECT_EQ(index.index_size, c.packet.size() - total);
  }
}

// The index over a whole packet is read back as one frame of all of it, with as few bytes per
// size as it needs.
TEST(Vp9HeadersTest, SingleFrameIndexCoversThePacket) {
  // The sizes sit on both sides of the points where one more byte is needed: 255 fits in one byte
  // and 256 takes two. The index is that many bytes plus a marker at each end, so 3 and 4. The
  // last size needs all four bytes, the most a marker can announce.
  struct Case {
    size_t size;
    size_t index_size;
  } const cases[] = {{1, 3}, {255, 3}, {256, 4}, {65535, 4}, {65536, 5}, {(1u << 24) + 3, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string packet(c.size, '\x40');
    // The size is passed by value before the packet grows, so the index describes the original
    // bytes and not itself.
    appendSingleFrameIndex(packet.size(), &packet);
    ASSERT_EQ(packet.size(), c.size + c.index_size);
    const SuperframeIndex index = readIndex(packet);
    EXPECT_EQ(index.status, SuperframeIndex::Status::kValid);
    EXPECT_EQ(index.frame_count, 1);
    EXPECT_EQ(index.frame_sizes[0], c.size);
    EXPECT_EQ(index.index_size, c.index_size);
  }
}

}  // namespace
}  // namespace base::vp9
