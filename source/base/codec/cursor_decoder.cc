/*
 * Turns cursor shapes from the host into MouseCursor objects and mirrors the host's cache of them.
 * A shape either names a cached cursor or brings a new image, which is checked, decompressed and
 * appended to the cache; both paths end in the same lookup by index. The cache accepts nothing
 * until a new shape with RESET_CACHE has set its size. Each refusal is logged and returns null.
 */
#include "base/codec/cursor_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/desktop/mouse_cursor.h"
#include "base/logging.h"
#include "proto/wire_limits.h"

namespace base {

namespace {

// The low five bits of the flags hold the cache index with CACHE, or the cache size with
// RESET_CACHE.
constexpr uint32_t kFlagsValueMask = 31;

// Real cursors are at most a few hundred pixels wide (1024 x 1024 fits). The image goes to the
// application inside one IPC message, so it leaves ample room below that message limit, and the
// largest cache holds at most 120 MiB.
constexpr int64_t kMaxCursorImageSize = 4 * 1024 * 1024;

bool inRange(int32_t value, int32_t low, int32_t high) {
  return value >= low && value <= high;
}

}  // namespace

CursorDecoder::CursorDecoder() : stream_(ZSTD_createDStream()) {
  LOG(LS_INFO) << "Ctor";
}

CursorDecoder::~CursorDecoder() {
  LOG(LS_INFO) << "Dtor";
}

ByteArray CursorDecoder::decompressCursor(const proto::CursorShape& shape) const {
  const std::string& data = shape.data();
  if (data.empty()) {
    LOG(LS_WARNING) << "No cursor data";
    return ByteArray();
  }
  if (shape.width() <= 0 || shape.height() <= 0) {
    LOG(LS_WARNING) << "Invalid cursor size: " << shape.width() << "x" << shape.height();
    return ByteArray();
  }

  // Four bytes per pixel: a 32 x 32 cursor takes 4096 bytes.
  ByteArray image(static_cast<size_t>(int64_t{shape.width()} * shape.height() * 4), 0);

  // The stream object is shared by all shapes, so this clears whatever an earlier stream, perhaps
  // a broken or unfinished one, left in it.
  const size_t reset = ZSTD_initDStream(stream_.get());
  if (ZSTD_isError(reset)) {
    LOG(LS_WARNING) << "ZSTD_initDStream failed: " << ZSTD_getErrorName(reset) << " (" << reset
                    << ")";
    return ByteArray();
  }

  ZSTD_inBuffer input = {data.data(), data.size(), 0};
  ZSTD_outBuffer output = {image.data(), image.size(), 0};
  // Ends when the input is used up, on an error, or when a call makes no progress. The end of a
  // zstd frame does not stop it, so a following frame would go on filling the image.
  while (input.pos < input.size) {
    const size_t consumed = input.pos;
    const size_t produced = output.pos;
    const size_t result = ZSTD_decompressStream(stream_.get(), &output, &input);
    if (ZSTD_isError(result)) {
      LOG(LS_ERROR) << "ZSTD_decompressStream failed: " << ZSTD_getErrorName(result);
      return ByteArray();
    }
    // The image is full and the rest of the input is surplus.
    if (input.pos == consumed && output.pos == produced)
      break;
  }
  // The decompressor may use the space past what it produced as scratch.
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(output.pos), image.end(), 0);
  return image;
}

std::shared_ptr<MouseCursor> CursorDecoder::decode(const proto::CursorShape& shape) {
  size_t index;
  // Tested first, so with CACHE set the size, image and RESET_CACHE are ignored.
  if (shape.flags() & proto::CursorShape::CACHE) {
    if (!cache_size_) {
      LOG(LS_ERROR) << "Host did not send cache reset command";
      return nullptr;
    }
    index = shape.flags() & kFlagsValueMask;
  } else {
    const int32_t width = shape.width();
    const int32_t height = shape.height();
    if (!inRange(width, proto::kMinCursorDimension, proto::kMaxCursorDimension) ||
        !inRange(height, proto::kMinCursorDimension, proto::kMaxCursorDimension) ||
        int64_t{width} * height * 4 > kMaxCursorImageSize) {
      LOG(LS_ERROR) << "Cursor dimensions are out of bounds for SetCursor: " << width << "x"
                    << height;
      return nullptr;
    }

    ByteArray image = decompressCursor(shape);
    if (image.empty()) {
      LOG(LS_WARNING) << "decompressCursor failed";
      return nullptr;
    }

    Point dpi(shape.dpi_x(), shape.dpi_y());
    // One bad axis replaces both: 0 x 120 becomes the default on each axis, not a mix.
    if (!inRange(dpi.x(), proto::kMinCursorDpi, proto::kMaxCursorDpi) ||
        !inRange(dpi.y(), proto::kMinCursorDpi, proto::kMaxCursorDpi)) {
      dpi.set(proto::kDefaultCursorDpi, proto::kDefaultCursorDpi);
    }
    auto cursor = std::make_shared<MouseCursor>(std::move(image), Size(width, height),
                                                Point(shape.hotspot_x(), shape.hotspot_y()), dpi);

    if (shape.flags() & proto::CursorShape::RESET_CACHE) {
      // Handled only after the image has been decoded, so a shape refused earlier leaves the cache
      // and its size as they were.
      const size_t cache_size = shape.flags() & kFlagsValueMask;
      if (cache_size < proto::kMinCursorCacheSize || cache_size > proto::kMaxCursorCacheSize) {
        LOG(LS_WARNING) << "Invalid cache size: " << cache_size;
        return nullptr;
      }
      cache_size_ = cache_size;
      // Cursors already handed out live on through their shared pointers.
      cache_.clear();
    }

    if (!cache_size_) {
      LOG(LS_ERROR) << "Host did not send cache reset command";
      return nullptr;
    }

    // Eviction shifts the remaining positions down by one. With a size of 2, a third cursor drops
    // the first, the second becomes index 0 and the new one index 1.
    cache_.push_back(std::move(cursor));
    if (cache_.size() > *cache_size_)
      cache_.pop_front();
    index = cache_.size() - 1;
  }

  // Catches a CACHE index past the cursors held, such as 2 when there are two.
  if (index >= cache_.size()) {
    LOG(LS_ERROR) << "Invalid cache index: " << index;
    return nullptr;
  }
  return cache_[index];
}

}  // namespace base
