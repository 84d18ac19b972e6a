/*
 * Tests Region through the rectangles that its iterator yields. Fixed cases spell out the exact
 * boxes expected after adding, subtracting and translating, while random rounds compare the set
 * operations with a bitmap of a 40 by 40 grid. In both, rep() hands the underlying region to
 * miValidRegion, so a result with the right pixels in a malformed structure still fails.
 */
#include "base/desktop/region.h"

#include <bitset>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/desktop/region_functions.h"

namespace base {
namespace {

std::vector<Rect> boxesOf(const Region& region) {
  std::vector<Rect> boxes;
  for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
    boxes.push_back(it.rect());
  return boxes;
}

// Comparing text makes a failure print the coordinates. The order of the rectangles counts as well
// as their values.
std::string text(const std::vector<Rect>& rects) {
  std::ostringstream out;
  for (const Rect& rect : rects)
    out << rect;
  return out.str();
}

Rect ltrb(int l, int t, int r, int b) {
  return Rect::makeLTRB(l, t, r, b);
}

// Expected boxes are listed from the top band down, and from left to right within a band. Cutting
// 2..4 out of a 10 by 10 square gives a full band above, two boxes beside the hole and a full band
// below.
TEST(RegionTest, CoalescingAndBands) {
  struct Case {
    const char* name;
    std::vector<Rect> added;
    std::vector<Rect> subtracted;
    std::vector<Rect> expected;
  } const cases[] = {
      {"side by side join", {ltrb(0, 0, 10, 10), ltrb(10, 0, 20, 10)}, {}, {ltrb(0, 0, 20, 10)}},
      {"stacked bands merge", {ltrb(0, 0, 10, 10), ltrb(0, 10, 10, 20)}, {}, {ltrb(0, 0, 10, 20)}},
      {"hole gives three bands",
       {ltrb(0, 0, 10, 10)},
       {ltrb(2, 2, 4, 4)},
       {ltrb(0, 0, 10, 2), ltrb(0, 2, 2, 4), ltrb(4, 2, 10, 4), ltrb(0, 4, 10, 10)}},
      {"overlap",
       {ltrb(0, 0, 10, 10), ltrb(5, 5, 15, 15)},
       {},
       {ltrb(0, 0, 10, 5), ltrb(0, 5, 15, 10), ltrb(5, 10, 15, 15)}},
      {"refilled hole coalesces back",
       {ltrb(0, 0, 10, 10), ltrb(2, 2, 4, 4)},
       {},
       {ltrb(0, 0, 10, 10)}},
      {"empty rectangles add nothing", {ltrb(5, 5, 5, 9), ltrb(9, 9, 3, 12)}, {}, {}},
      // Coordinates keep their low 16 bits: 70000 is 4464.
      {"truncation", {ltrb(70000, 0, 70010, 10)}, {}, {ltrb(4464, 0, 4474, 10)}},
      // 32768 truncates to -32768: empty after truncation, skipped rather than inverted.
      {"empty after truncation",
       {ltrb(32767, 0, 32768, 10), ltrb(0, 0, 1, 1)},
       {},
       {ltrb(0, 0, 1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region region;
    // All additions come before the subtractions, so a case cannot refill what it has cut out.
    for (const Rect& rect : c.added)
      region.addRect(rect);
    for (const Rect& rect : c.subtracted)
      region.subtract(rect);
    EXPECT_EQ(text(boxesOf(region)), text(c.expected));
    EXPECT_TRUE(miValidRegion(region.rep()));
    EXPECT_EQ(region.isEmpty(), c.expected.empty());
  }
}

// Edges are clipped to -32767 and 32767 after the move. A box at 31000..32000 moved by 1000 would
// end at 33000 and is cut to 32000..32767, while one that starts at 32000 would begin at 33000 and
// disappears.
TEST(RegionTest, TranslationClipsToTheCoordinateRange) {
  struct Case {
    std::vector<Rect> rects;
    // Offsets are full ints: 2000000000 must push every box out of range and not wrap round to a
    // small 16-bit move.
    int dx, dy;
    std::vector<Rect> expected;
  } const cases[] = {
      {{ltrb(0, 0, 10, 10)}, 5, -3, {ltrb(5, -3, 15, 7)}},
      {{ltrb(31000, 0, 32000, 10)}, 1000, 0, {ltrb(32000, 0, 32767, 10)}},
      {{ltrb(32000, 0, 32100, 10)}, 1000, 0, {}},
      {{ltrb(-32000, 0, -31000, 10)}, -1000, 0, {ltrb(-32767, 0, -32000, 10)}},
      // One box leaves the range, the other stays: the region shrinks to one box.
      {{ltrb(0, 0, 10, 10), ltrb(30000, 20, 30010, 30)}, 3000, 0, {ltrb(3000, 0, 3010, 10)}},
      {{ltrb(0, 0, 10, 10), ltrb(20, 0, 30, 10)}, 0, 2000000000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.rects));
    Region region(c.rects.data(), static_cast<int>(c.rects.size()));
    region.translate(c.dx, c.dy);
    EXPECT_EQ(text(boxesOf(region)), text(c.expected));
    EXPECT_TRUE(miValidRegion(region.rep()));
  }
}

TEST(RegionTest, IterationCopiesAndMoves) {
  Region empty;
  // An empty region is at its end from the start, so loops such as the one in boxesOf need no
  // check first.
  EXPECT_TRUE(Region::Iterator(empty).isAtEnd());
  Region one(ltrb(1, 2, 3, 4));
  EXPECT_EQ(text(boxesOf(one)), text({ltrb(1, 2, 3, 4)}));

  const Rect rects[] = {ltrb(0, 0, 4, 4), ltrb(8, 0, 12, 4), ltrb(0, 8, 4, 12)};
  Region many(rects, 3);
  Region copy(many);
  EXPECT_TRUE(copy.equals(many));
  Region moved(std::move(copy));
  EXPECT_TRUE(moved.equals(many));
  // Region promises more than the usual valid but unspecified state: a moved-from region is empty.
  EXPECT_TRUE(copy.isEmpty());  // NOLINT(bugprone-use-after-move)

  Region assigned;
  assigned = many;
  // After the swap, one holds the three boxes and assigned the single one. The move below then has
  // old content to replace.
  assigned.swap(one);
  EXPECT_TRUE(one.equals(many));
  EXPECT_EQ(text(boxesOf(assigned)), text({ltrb(1, 2, 3, 4)}));
  assigned = std::move(one);
  EXPECT_TRUE(assigned.equals(many));

  assigned.setRect(ltrb(5, 5, 6, 6));
  EXPECT_EQ(text(boxesOf(assigned)), text({ltrb(5, 5, 6, 6)}));
  assigned.clear();
  EXPECT_TRUE(assigned.isEmpty());
  // A cleared region must equal one that never held anything.
  EXPECT_TRUE(assigned.equals(Region()));
  EXPECT_FALSE(assigned.equals(many));
}

// The pixels of a region inside a small grid, as a bitmap model of the same operations.
constexpr int kGrid = 40;
using Bitmap = std::bitset<kGrid * kGrid>;

// Clips to the grid first, so ltrb(38, 0, 45, 1) sets only bits 38 and 39.
Bitmap bitmapOf(const Rect& rect) {
  Bitmap bits;
  for (int y = std::max(rect.top(), 0); y < std::min(rect.bottom(), kGrid); ++y)
    for (int x = std::max(rect.left(), 0); x < std::min(rect.right(), kGrid); ++x)
      bits.set(y * kGrid + x);
  return bits;
}

Bitmap bitmapOf(const Region& region) {
  Bitmap bits;
  for (Region::Iterator it(region); !it.isAtEnd(); it.advance())
    bits |= bitmapOf(it.rect());
  return bits;
}

// Each of the 400 rounds builds two random regions with their bitmaps, applies one operation to
// both forms and compares the results. The choice by round % 5 gives each operation 80 rounds.
TEST(RegionTest, OperationsMatchABitmapModel) {
  std::mt19937 random(20261226);
  auto randomRect = [&]() {
    std::uniform_int_distribution<int> coordinate(0, kGrid);
    int x1 = coordinate(random), x2 = coordinate(random);
    int y1 = coordinate(random), y2 = coordinate(random);
    // Equal coordinates are left as they are, so some rectangles are empty and must change neither
    // side.
    return ltrb(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  };
  auto randomRegion = [&](Bitmap* model) {
    Region region;
    // A count of 0 is possible, so empty operands occur too.
    const int count = std::uniform_int_distribution<int>(0, 8)(random);
    for (int i = 0; i < count; ++i) {
      const Rect rect = randomRect();
      region.addRect(rect);
      *model |= bitmapOf(rect);
    }
    return region;
  };

  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    Bitmap model_a, model_b;
    Region a = randomRegion(&model_a);
    const Region b = randomRegion(&model_b);
    // Checks the operand before it is used, so that a later mismatch points to the operation.
    ASSERT_EQ(bitmapOf(a), model_a);

    Bitmap expected;
    Region result;
    switch (round % 5) {
      case 0:
        result = a;
        result.addRegion(b);
        expected = model_a | model_b;
        break;
      case 1:
        // Writes the intersection of two other regions into result, whereas the neighbouring cases
        // change a copy of a in place.
        result.intersect(a, b);
        expected = model_a & model_b;
        break;
      case 2:
        result = a;
        result.subtract(b);
        expected = model_a & ~model_b;
        break;
      case 3: {
        const Rect rect = randomRect();
        result = a;
        result.intersectWith(rect);
        expected = model_a & bitmapOf(rect);
        break;
      }
      default: {
        // The result is also an input.
        a.subtract(a);
        // A region minus itself is empty, so no bit is expected. This is why a is not const.
        result = a;
        expected.reset();
        break;
      }
    }
    EXPECT_EQ(bitmapOf(result), expected);
    EXPECT_TRUE(miValidRegion(result.rep()));
    EXPECT_EQ(result.isEmpty(), expected.none());

    // The banded form is canonical: the same pixels built another way give equal regions.
    Region rebuilt;
    // Adds the expected pixels as 1 by 1 boxes, row by row. They must merge into the same bands as
    // result, because equals compares the regions and not their bitmaps.
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x)
        if (expected.test(y * kGrid + x))
          rebuilt.addRect(ltrb(x, y, x + 1, y + 1));
    EXPECT_TRUE(rebuilt.equals(result));
  }
}

}  // namespace
}  // namespace base
