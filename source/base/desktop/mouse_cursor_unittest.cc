/*
 * Checks that a moved-from cursor gives up its pixels, size, hotspot and dpi, and that equality
 * looks at each of them.
 */
#include "base/desktop/mouse_cursor.h"

#include <utility>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(MouseCursorTest, MoveLeavesTheSourceEmpty) {
  // 2 × 3 pixels of 4 bytes make 24 bytes, and a row of 2 pixels makes a stride of 8.
  MouseCursor cursor(ByteArray(2 * 3 * 4, 0x7f), Size(2, 3), Point(1, 2), Point(96, 120));
  EXPECT_EQ(cursor.stride(), 8);

  MouseCursor moved(std::move(cursor));
  EXPECT_EQ(moved.size(), Size(2, 3));
  EXPECT_EQ(moved.hotSpot(), Point(1, 2));
  EXPECT_EQ(moved.dpi(), Point(96, 120));
  EXPECT_EQ(moved.image().size(), 24u);
  // The source must report zero size along with no pixels; a leftover 2 × 3 would describe bytes
  // it no longer holds.
  EXPECT_EQ(cursor.size(), Size(0, 0));  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(cursor.image().empty());
  EXPECT_EQ(cursor.hotSpot(), Point());
  EXPECT_EQ(cursor.dpi(), Point());

  MouseCursor assigned(ByteArray{}, Size{}, Point{}, Point{});
  assigned = std::move(moved);
  EXPECT_EQ(assigned.size(), Size(2, 3));
  EXPECT_TRUE(moved.image().empty());  // NOLINT(bugprone-use-after-move)
}

TEST(MouseCursorTest, EqualityComparesEveryField) {
  auto make = [](uint8_t fill, Point hotspot, Point dpi) {
    return MouseCursor(ByteArray(16, fill), Size(2, 2), hotspot, dpi);
  };
  const MouseCursor reference = make(1, Point(0, 0), Point(96, 96));
  EXPECT_TRUE(reference.equals(make(1, Point(0, 0), Point(96, 96))));
  EXPECT_FALSE(reference.equals(make(2, Point(0, 0), Point(96, 96))));
  EXPECT_FALSE(reference.equals(make(1, Point(1, 0), Point(96, 96))));
  EXPECT_FALSE(reference.equals(make(1, Point(0, 0), Point(96, 72))));
  // Same 16 bytes, hotspot and dpi, but 4 × 1 instead of 2 × 2, so just the size differs.
  EXPECT_FALSE(reference.equals(MouseCursor(ByteArray(16, 1), Size(4, 1), Point(), Point(96, 96))));
}

}  // namespace
}  // namespace base
