#include "base/codec/vp9_headers.h"

namespace base::vp9 {

namespace {

constexpr uint8_t kIndexMarkerMask = 0xe0;
constexpr uint8_t kIndexMarker = 0xc0;
constexpr uint32_t kFrameMarker = 2;
constexpr uint32_t kSyncCode = 0x498342;
// A colour space of RGB has no colour range bit.
constexpr uint32_t kColorSpaceRgb = 7;
constexpr int kReferencesPerFrame = 3;

// Reads bits from the most significant on, as libvpx does; a read past the end gives 0 and marks
// the header as broken, where libvpx gives up on the frame.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t read(int bits) {
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i)
      value = (value << 1) | readBit();
    return value;
  }

  bool ended() const { return ended_; }

 private:
  uint32_t readBit() {
    const size_t byte = position_ / 8;
    if (byte >= size_) {
      ended_ = true;
      return 0;
    }
    const uint32_t bit = (data_[byte] >> (7 - position_ % 8)) & 1;
    ++position_;
    return bit;
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool ended_ = false;
};

void skipColorConfig(BitReader* bits, uint32_t profile) {
  if (profile >= 2)
    bits->read(1);  // Ten or twelve bits.
  const bool has_subsampling_bits = profile == 1 || profile == 3;
  if (bits->read(3) != kColorSpaceRgb) {
    bits->read(1);  // Colour range.
    if (has_subsampling_bits)
      bits->read(3);  // Subsampling in x and y, a reserved bit.
    return;
  }
  if (has_subsampling_bits)
    bits->read(1);  // Reserved.
}

FrameSize unreadable() {
  return FrameSize{};
}

FrameSize fromReference(const BitReader& bits) {
  if (bits.ended())
    return unreadable();
  return FrameSize{FrameSize::Kind::kFromReference, Size()};
}

FrameSize explicitSize(BitReader* bits) {
  const uint32_t width = bits->read(16) + 1;
  const uint32_t height = bits->read(16) + 1;
  if (bits->ended())
    return unreadable();
  return FrameSize{FrameSize::Kind::kExplicit,
                   Size(static_cast<int32_t>(width), static_cast<int32_t>(height))};
}

}  // namespace

SuperframeIndex readSuperframeIndex(const uint8_t* data, size_t size) {
  SuperframeIndex index;
  if (size == 0)
    return index;
  const uint8_t marker = data[size - 1];
  if ((marker & kIndexMarkerMask) != kIndexMarker)
    return index;

  const int frame_count = (marker & 0x7) + 1;
  const int magnitude = ((marker >> 3) & 0x3) + 1;
  const size_t index_size = 2 + static_cast<size_t>(magnitude) * static_cast<size_t>(frame_count);
  if (size < index_size || data[size - index_size] != marker) {
    index.status = SuperframeIndex::Status::kMalformed;
    return index;
  }

  index.frame_count = frame_count;
  index.index_size = index_size;
  const uint8_t* field = data + size - index_size + 1;
  uint64_t total = 0;
  bool has_empty_frame = false;
  for (int frame = 0; frame < frame_count; ++frame) {
    uint32_t frame_size = 0;
    for (int byte = 0; byte < magnitude; ++byte)
      frame_size |= static_cast<uint32_t>(*field++) << (byte * 8);
    index.frame_sizes[frame] = frame_size;
    total += frame_size;
    has_empty_frame = has_empty_frame || frame_size == 0;
  }
  // libvpx would decode the frames that fit before it met a size that does not, and frames that
  // overlap the index: only an index that covers the packet exactly is taken.
  index.status = !has_empty_frame && total == size - index_size
                     ? SuperframeIndex::Status::kValid
                     : SuperframeIndex::Status::kInconsistent;
  return index;
}

void appendSingleFrameIndex(size_t size, std::string* packet) {
  int magnitude = 1;
  while (magnitude < 4 && (size >> (magnitude * 8)) != 0)
    ++magnitude;
  const char marker = static_cast<char>(kIndexMarker | ((magnitude - 1) << 3));
  packet->push_back(marker);
  for (int byte = 0; byte < magnitude; ++byte)
    packet->push_back(static_cast<char>((size >> (byte * 8)) & 0xff));
  packet->push_back(marker);
}

FrameSize readFrameSize(const uint8_t* data, size_t size) {
  BitReader bits(data, size);
  if (bits.read(2) != kFrameMarker)
    return unreadable();
  uint32_t profile = bits.read(1);
  profile |= bits.read(1) << 1;
  // Profile 3 has a reserved bit after it; a set bit makes a profile libvpx does not know.
  if (profile == 3 && bits.read(1) != 0)
    return unreadable();

  const bool show_existing_frame = bits.read(1) != 0;
  if (show_existing_frame) {
    bits.read(3);  // The reference shown.
    return fromReference(bits);
  }

  const bool key_frame = bits.read(1) == 0;
  const bool show_frame = bits.read(1) != 0;
  const bool error_resilient = bits.read(1) != 0;
  if (key_frame) {
    if (bits.read(24) != kSyncCode)
      return unreadable();
    skipColorConfig(&bits, profile);
    return explicitSize(&bits);
  }

  const bool intra_only = show_frame ? false : bits.read(1) != 0;
  if (!error_resilient)
    bits.read(2);  // Reset of the frame context.
  if (intra_only) {
    if (bits.read(24) != kSyncCode)
      return unreadable();
    if (profile > 0)
      skipColorConfig(&bits, profile);
    bits.read(8);  // References refreshed.
    return explicitSize(&bits);
  }

  bits.read(8);  // References refreshed.
  for (int reference = 0; reference < kReferencesPerFrame; ++reference)
    bits.read(4);  // Its index and sign bias.
  for (int reference = 0; reference < kReferencesPerFrame; ++reference) {
    if (bits.read(1) != 0)
      return fromReference(bits);
  }
  return explicitSize(&bits);
}

}  // namespace base::vp9
