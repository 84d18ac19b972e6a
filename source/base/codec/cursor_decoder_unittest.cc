/*
 * Tests the cursor decoder with shapes built here and compressed by the real zstd library.
 * newShape(), cached() and reset() make the three kinds of request a host can send: a new image, a
 * reference to a cached cursor and the flags of a cache reset. Most checks pair the returned
 * cursor or null with the log text and the number of cached cursors, because a refused shape has
 * to leave the cache unchanged.
 */
#include "base/codec/cursor_decoder.h"

#include <zstd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/desktop/mouse_cursor.h"
#include "base/test/scoped_log_capture.h"

namespace base {
namespace {

using test::ScopedLogCapture;

std::string compress(const std::string& raw) {
  // Sized for the worst case first, then cut to the length that ZSTD_compress returns.
  std::string data(ZSTD_compressBound(raw.size()), '\0');
  data.resize(ZSTD_compress(data.data(), data.size(), raw.data(), raw.size(), 3));
  return data;
}

// The image of a new shape, every byte |fill|.
proto::CursorShape newShape(int width, int height, char fill, uint32_t flags = 0) {
  proto::CursorShape shape;
  shape.set_flags(flags);
  shape.set_width(width);
  shape.set_height(height);
  shape.set_hotspot_x(1);
  shape.set_hotspot_y(2);
  shape.set_dpi_x(96);
  shape.set_dpi_y(96);
  shape.set_data(compress(std::string(static_cast<size_t>(width) * height * 4, fill)));
  return shape;
}

// Carries no size or image, as the decoder reads only the flags of such a shape.
proto::CursorShape cached(uint32_t index) {
  proto::CursorShape shape;
  shape.set_flags(proto::CursorShape::CACHE | index);
  return shape;
}

// The size shares the low bits with the cache index, so it is combined with the flag in the same
// way.
uint32_t reset(uint32_t size) {
  return proto::CursorShape::RESET_CACHE | size;
}

TEST(CursorDecoderTest, CacheIsDrivenByTheHost) {
  CursorDecoder decoder;
  {
    ScopedLogCapture log;
    EXPECT_EQ(decoder.decode(cached(0)), nullptr);
    EXPECT_EQ(decoder.decode(newShape(4, 4, 'a')), nullptr);
    // One message from each path: the reference to a cached cursor, and the new shape that came
    // without a reset.
    EXPECT_EQ(log.count("Host did not send cache reset command"), 2u) << log.text();
  }

  // The shape that carries the reset is itself the first entry of the new cache.
  std::shared_ptr<MouseCursor> first = decoder.decode(newShape(4, 4, 'a', reset(2)));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), Size(4, 4));
  EXPECT_EQ(first->hotSpot(), Point(1, 2));
  // 4 x 4 pixels of 4 bytes each.
  EXPECT_EQ(first->image(), ByteArray(64, 'a'));
  std::shared_ptr<MouseCursor> second = decoder.decode(newShape(2, 2, 'b'));
  std::shared_ptr<MouseCursor> third = decoder.decode(newShape(3, 3, 'c'));
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  // Three shapes went into a cache of two.
  EXPECT_EQ(decoder.cachedCursors(), 2u);

  // The first was evicted: index 0 is now the second shape.
  EXPECT_EQ(decoder.decode(cached(0)), second);
  EXPECT_EQ(decoder.decode(cached(1)), third);
  {
    ScopedLogCapture log;
    EXPECT_EQ(decoder.decode(cached(2)), nullptr);
    EXPECT_TRUE(log.contains("Invalid cache index: 2")) << log.text();
  }
  // CACHE wins over RESET_CACHE and reads nothing else of the shape.
  proto::CursorShape both = newShape(5, 5, 'z', reset(0) | proto::CursorShape::CACHE | 1);
  // The low bits combine to 1, which names the third shape. Had the reset been read, its size
  // would have been refused.
  EXPECT_EQ(decoder.decode(both), third);
  EXPECT_EQ(decoder.cachedCursors(), 2u);

  // A new reset empties the cache and may change its size.
  std::shared_ptr<MouseCursor> fresh = decoder.decode(newShape(1, 1, 'd', reset(30)));
  ASSERT_NE(fresh, nullptr);
  // Only the new shape is left, although the cache now has room for 30.
  EXPECT_EQ(decoder.cachedCursors(), 1u);
  EXPECT_EQ(decoder.decode(cached(0)), fresh);
}

TEST(CursorDecoderTest, InvalidCacheSizesKeepTheCache) {
  CursorDecoder decoder;
  ASSERT_NE(decoder.decode(newShape(2, 2, 'a', reset(3))), nullptr);
  // 0 and 1 are too small; 31 is the largest value the five bits can carry and is too large, while
  // 30 was accepted in the test above.
  for (const uint32_t size : {0u, 1u, 31u}) {
    SCOPED_TRACE(size);
    ScopedLogCapture log;
    EXPECT_EQ(decoder.decode(newShape(2, 2, 'b', reset(size))), nullptr);
    EXPECT_TRUE(log.contains("Invalid cache size: " + std::to_string(size))) << log.text();
    // The refused shape has a good image but is not added either.
    EXPECT_EQ(decoder.cachedCursors(), 1u);
  }
  EXPECT_NE(decoder.decode(newShape(2, 2, 'c', reset(2))), nullptr);
  // The accepted reset drops the old cursor before adding the new one, so the count stays at 1.
  EXPECT_EQ(decoder.cachedCursors(), 1u);
}

TEST(CursorDecoderTest, Dimensions) {
  // The limit of 4 MiB is inclusive: 1024 x 1024 x 4 = 4194304 bytes just fits, as does 4096 x
  // 256, while 1025 x 1024 is 4096 bytes over.
  struct Case {
    int width;
    int height;
    bool accepted;
  } const cases[] = {
      {16383, 1, true},
      {1, 16383, true},
      {16384, 1, false},
      {0, 10, false},
      {10, -1, false},
      {1024, 1024, true},
      {4096, 256, true},
      // Over 4 MiB of image although each side is in range: the image would not leave room in
      // the message that takes it to the application.
      {1025, 1024, false},
      {2048, 2048, false},
      {16383, 16383, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    CursorDecoder decoder;
    // A cursor in the cache, which a refused shape must leave there.
    std::shared_ptr<MouseCursor> held = decoder.decode(newShape(2, 2, 'h', reset(3)));
    ASSERT_NE(held, nullptr);
    proto::CursorShape shape;
    // The refused shape asks for a reset too, so the check below would notice a cache cleared too
    // early.
    shape.set_flags(reset(2));
    shape.set_width(c.width);
    shape.set_height(c.height);
    // A tiny stream: the image stays zero beyond it, and only accepted sizes are allocated.
    shape.set_data(compress(std::string(16, '\x7f')));
    ScopedLogCapture log;
    // Timed because a refusal has to come before any allocation: 16383 x 16383 would need about 1
    // GiB.
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<MouseCursor> cursor = decoder.decode(shape);
    EXPECT_EQ(cursor != nullptr, c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(log.contains("Cursor dimensions are out of bounds for SetCursor: " +
                               std::to_string(c.width) + "x" + std::to_string(c.height)))
          << log.text();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
      EXPECT_EQ(decoder.cachedCursors(), 1u);
      EXPECT_EQ(decoder.decode(cached(0)), held);
    } else {
      // The full image size, although the stream held just 16 bytes.
      EXPECT_EQ(cursor->image().size(), size_t{4} * c.width * c.height);
    }
  }
}

TEST(CursorDecoderTest, ImageStreams) {
  CursorDecoder decoder;
  // A short stream: the rest of the image is transparent black.
  proto::CursorShape shape = newShape(32, 32, 0, reset(5));
  shape.set_data(compress(std::string(1000, '\x11')));
  std::shared_ptr<MouseCursor> cursor = decoder.decode(shape);
  ASSERT_NE(cursor, nullptr);
  // 32 x 32 x 4 = 4096 bytes, of which the stream supplies the first 1000.
  ByteArray expected(4096, 0);
  std::fill(expected.begin(), expected.begin() + 1000, 0x11);
  EXPECT_EQ(cursor->image(), expected);

  // More data than the image holds, even a second stream: the full image, and decoding ends.
  proto::CursorShape surplus = newShape(4, 4, '\x22');
  // The first stream already fills the 64 bytes, so the second finds no room and the decoder's
  // loop has to stop by itself.
  surplus.set_data(surplus.data() + compress(std::string(1000, '\x33')));
  cursor = decoder.decode(surplus);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->image(), ByteArray(64, 0x22));

  struct Case {
    const char* name;
    std::string data;
    const char* message;
  } const failures[] = {
      {"no data", "", "No cursor data"},
      {"not zstd", "not a zstd stream at all", "ZSTD_decompressStream failed: "},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    proto::CursorShape bad = newShape(4, 4, 'x');
    bad.set_data(c.data);
    ScopedLogCapture log;
    EXPECT_EQ(decoder.decode(bad), nullptr);
    EXPECT_TRUE(log.contains(c.message)) << log.text();
    // Two messages for each failure: the cause from decompressCursor() and the summary from
    // decode().
    EXPECT_TRUE(log.contains("decompressCursor failed")) << log.text();
  }
  // The two cursors decoded above are still there, and none of the failed shapes was added.
  EXPECT_EQ(decoder.cachedCursors(), 2u);

  ScopedLogCapture log;
  // decode() would refuse a width of 0 itself, so the method is called directly to reach its own
  // size check. The data stays non-empty, as that is tested first.
  proto::CursorShape zero = newShape(4, 4, 'x');
  zero.set_width(0);
  EXPECT_TRUE(decoder.decompressCursor(zero).empty());
  EXPECT_TRUE(log.contains("Invalid cursor size: 0x4")) << log.text();
}

TEST(CursorDecoderTest, LogsItsLifetime) {
  // Has to exist before the decoder so that the constructor's message is captured; the inner scope
  // ends the decoder before the checks.
  ScopedLogCapture log;
  { CursorDecoder decoder; }
  EXPECT_TRUE(log.contains("] Ctor")) << log.text();
  EXPECT_TRUE(log.contains("] Dtor")) << log.text();
}

TEST(CursorDecoderTest, DpiFallsBackToDefault) {
  // 1 and 32767 are accepted as the ends of the range, 0 and 32768 are not. A single bad axis
  // resets both.
  struct Case {
    int dpi_x;
    int dpi_y;
    Point expected;
  } const cases[] = {
      {0, 120, Point(96, 96)},    {120, 144, Point(120, 144)}, {32767, 1, Point(32767, 1)},
      {32768, 96, Point(96, 96)}, {-5, -5, Point(96, 96)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi_x << "," << c.dpi_y);
    CursorDecoder decoder;
    // Each decoder is new, so its first shape has to bring the cache reset or it would be refused.
    proto::CursorShape shape = newShape(2, 2, 'a', reset(2));
    shape.set_dpi_x(c.dpi_x);
    shape.set_dpi_y(c.dpi_y);
    std::shared_ptr<MouseCursor> cursor = decoder.decode(shape);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->dpi(), c.expected);
  }
}

}  // namespace
}  // namespace base
