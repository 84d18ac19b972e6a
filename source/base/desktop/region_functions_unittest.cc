/*
 * Checks the mi region functions against a simple model: a bitmap with one bit for each pixel of a
 * 32 by 32 grid. Random boxes are drawn into the bitmap and handed as rectangles to the functions,
 * and both sides must then cover the same pixels. Other tests use fixed numbers for how storage
 * grows, how a broken operand spreads to a result and what a copy does to its destination. Regions
 * returned by pointer are released with miRegionDestroy, while regions held as values that may own
 * a block go through miRegionUninit.
 */
#include "base/desktop/region_functions.h"

#include <bitset>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// Regions inside a small grid, compared with a bitmap of the same pixels.
constexpr int kGrid = 32;
using Bitmap = std::bitset<kGrid * kGrid>;

// The box is half open: x1 and y1 are inside, x2 and y2 are not. Pixel (x, y) is bit y * 32 + x,
// so box(1, 2, 3, 3) sets bits 65 and 66. Parts beyond the grid are cut off, which keeps the index
// within the bitset.
Bitmap bitmapOf(const MiBox& box) {
  Bitmap bits;
  for (int y = std::max<int>(box.y1, 0); y < std::min<int>(box.y2, kGrid); ++y)
    for (int x = std::max<int>(box.x1, 0); x < std::min<int>(box.x2, kGrid); ++x)
      bits.set(y * kGrid + x);
  return bits;
}

// Boxes that overlapped would give the same bits as separate ones, so equal bitmaps do not prove a
// well-formed region; the tests call miValidRegion for that.
Bitmap bitmapOf(const MiRegion* region) {
  Bitmap bits;
  const MiBox* boxes = miRegionRects(region);
  for (int64_t i = 0; i < miRegionNumRects(region); ++i)
    bits |= bitmapOf(boxes[i]);
  return bits;
}

// The casts let callers pass int arithmetic, which brace initialisation of the 16-bit fields would
// otherwise reject as narrowing.
MiBox box(int x1, int y1, int x2, int y2) {
  return MiBox{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
               static_cast<int16_t>(y2)};
}

class RegionFunctionsTest : public testing::Test {
 protected:
  // Never returns an empty box. Coordinates run from 0 to 32 inclusive because the far edge is
  // exclusive, and an equal pair is widened by one: 7 and 7 become 7 to 8.
  MiBox randomBox() {
    std::uniform_int_distribution<int> coordinate(0, kGrid);
    int x1 = coordinate(random_), x2 = coordinate(random_);
    int y1 = coordinate(random_), y2 = coordinate(random_);
    if (x1 == x2)
      ++x2;
    if (y1 == y2)
      ++y2;
    return box(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  }

  // Adds the boxes to the bits already in model, so callers start with an empty bitmap. Rectangles
  // carry width and height instead of a second corner: x1 = 3 and x2 = 8 become x 3, width 5.
  std::vector<MiRectangle> randomRectangles(int count, Bitmap* model) {
    std::vector<MiRectangle> rects;
    for (int i = 0; i < count; ++i) {
      const MiBox b = randomBox();
      rects.push_back(MiRectangle{b.x1, b.y1, static_cast<uint16_t>(b.x2 - b.x1),
                                  static_cast<uint16_t>(b.y2 - b.y1)});
      *model |= bitmapOf(b);
    }
    return rects;
  }

  // The fixed seed gives each test the same sequence on every run, so the round number in a
  // failure trace is enough to find the case again.
  std::mt19937 random_{20261226};
};

// Unordered rectangles become a valid region of exactly their pixels, through validation.
TEST_F(RegionFunctionsTest, RectanglesToRegionAndValidation) {
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Bitmap model;
    // Gives 1 to 12 rectangles, depending on the round.
    const std::vector<MiRectangle> rects = randomRectangles(1 + round % 12, &model);
    MiRegion* region = miRectsToRegion(static_cast<int>(rects.size()), rects.data(), kMiUnsorted);
    ASSERT_FALSE(miRegionBroken(region));
    EXPECT_TRUE(miValidRegion(region));
    EXPECT_EQ(bitmapOf(region), model);

    // The same boxes appended one region after another, then validated.
    MiRegion appended;
    miRegionInit(&appended, nullptr, 0);
    for (const MiRectangle& rect : rects) {
      // Turns position and size back into two corners, the reverse of what randomRectangles did.
      const MiBox b = box(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
      MiRegion single;
      miRegionInit(&single, &b, 0);
      ASSERT_TRUE(miRegionAppend(&appended, &single));
      miRegionUninit(&single);
    }
    bool overlap = false;
    // The boxes were appended in the order drawn, overlaps included, so the list can be compared
    // with region only after validation. The overlap flag is a required output that is not checked
    // here.
    ASSERT_TRUE(miRegionValidate(&appended, &overlap));
    EXPECT_TRUE(miValidRegion(&appended));
    EXPECT_TRUE(miRegionsEqual(&appended, region));
    miRegionUninit(&appended);
    miRegionDestroy(region);
  }

  // Sizes reach at most 32767; banded input is taken as it is.
  const MiRectangle clipped[] = {{32000, 0, 60000, 10}, {0, 0, 10, 0}};
  // 32000 + 60000 is 92000, so the right edge is held at 32767. The second rectangle has height 0
  // and adds no box, which leaves one.
  MiRegion* region = miRectsToRegion(2, clipped, kMiUnsorted);
  ASSERT_EQ(miRegionNumRects(region), 1);
  EXPECT_EQ(miRegionExtents(region)->x2, 32767);
  miRegionDestroy(region);

  const MiRectangle banded[] = {{0, 0, 2, 2}, {4, 0, 2, 2}, {0, 4, 6, 2}};
  // kMiYXBanded promises that the input is sorted by band and then by x. Here the band from y 0 to
  // 2 holds two boxes and the band from 4 to 6 holds one, so the widest band has 2 of the 3.
  region = miRectsToRegion(3, banded, kMiYXBanded);
  EXPECT_EQ(miRegionNumRects(region), 3);
  EXPECT_TRUE(miValidRegion(region));
  EXPECT_EQ(miFindMaxBand(region), 2);
  miRegionDestroy(region);
}

TEST_F(RegionFunctionsTest, QueriesMatchTheBitmap) {
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    Bitmap model;
    const std::vector<MiRectangle> rects = randomRectangles(1 + round % 6, &model);
    MiRegion* region = miRectsToRegion(static_cast<int>(rects.size()), rects.data(), kMiUnsorted);

    // Inverse within a box.
    const MiBox frame = randomBox();
    MiRegion inverse;
    miRegionInit(&inverse, nullptr, 0);
    ASSERT_TRUE(miInverse(&inverse, region, &frame));
    EXPECT_TRUE(miValidRegion(&inverse));
    // The inverse is the part of the frame that the region leaves free.
    EXPECT_EQ(bitmapOf(&inverse), bitmapOf(frame) & ~model);
    miRegionUninit(&inverse);

    // A rectangle is outside, inside or partly inside.
    const MiBox probe = randomBox();
    const Bitmap covered = bitmapOf(probe) & model;
    // The shared pixels decide: with 4 of the probe's 10 pixels covered, neither of the first two
    // conditions holds and the answer is kMiRegionPart.
    const int expected = covered.none()               ? kMiRegionOut
                         : covered == bitmapOf(probe) ? kMiRegionIn
                                                      : kMiRegionPart;
    EXPECT_EQ(miRectIn(region, &probe), expected);

    // Points, with the box that holds them.
    for (int y = 0; y < kGrid; ++y) {
      for (int x = 0; x < kGrid; ++x) {
        MiBox holder = {};
        // The holder is looked at only after a hit, and it must then contain the point asked for.
        const bool inside = miPointInRegion(region, x, y, &holder);
        ASSERT_EQ(inside, model.test(y * kGrid + x)) << x << "," << y;
        if (inside) {
          ASSERT_TRUE(bitmapOf(holder).test(y * kGrid + x));
        }
      }
    }

    // Spans, given out of order, clipped to the region.
    std::vector<MiPoint> points;
    std::vector<int> widths;
    Bitmap span_model;
    // Only the top row of each random box is used, as a span is one pixel high.
    for (int i = 0; i < 8; ++i) {
      const MiBox span = randomBox();
      points.push_back(MiPoint{span.x1, span.y1});
      widths.push_back(span.x2 - span.x1);
      span_model |= bitmapOf(box(span.x1, span.y1, span.x2, span.y1 + 1));
    }
    // A span lies in one row and so meets at most one band, which can cut it into no more pieces
    // than that band has boxes. Eight spans and a widest band of 3 need 24 places. The output
    // arrays must be this large before the call.
    const size_t room =
        points.size() * static_cast<size_t>(std::max<int64_t>(1, miFindMaxBand(region)));
    std::vector<MiPoint> out_points(room);
    std::vector<int> out_widths(room);
    const int count =
        miClipSpans(region, points.data(), widths.data(), static_cast<int>(points.size()),
                    out_points.data(), out_widths.data(), false);
    Bitmap clipped;
    for (int i = 0; i < count; ++i) {
      ASSERT_GT(out_widths[i], 0);
      clipped |= bitmapOf(box(out_points[i].x, out_points[i].y, out_points[i].x + out_widths[i],
                              out_points[i].y + 1));
    }
    // Collecting the pieces in a bitmap compares which pixels survive and leaves the order of the
    // output open.
    EXPECT_EQ(clipped, span_model & model);
    miRegionDestroy(region);
  }
}

TEST_F(RegionFunctionsTest, BrokenRegionsFailEveryOperation) {
  MiRegion broken;
  miRegionInit(&broken, nullptr, 0);
  EXPECT_FALSE(miRegionBreak(&broken));
  // A broken region also reports that it is not "not empty", so only miRegionBroken tells it apart
  // from a plain empty one.
  EXPECT_TRUE(miRegionBroken(&broken));
  EXPECT_FALSE(miRegionNotEmpty(&broken));

  const MiBox b = box(0, 0, 4, 4);
  MiRegion other;
  miRegionInit(&other, &b, 0);
  MiRegion result;
  miRegionInit(&result, nullptr, 0);
  EXPECT_FALSE(miUnion(&result, &broken, &other));
  EXPECT_TRUE(miRegionBroken(&result));
  // Clears the broken state, so that the next check sees what the next operation did and not what
  // the last one left.
  miRegionEmpty(&result);
  EXPECT_FALSE(miIntersect(&result, &other, &broken));
  EXPECT_TRUE(miRegionBroken(&result));
  miRegionEmpty(&result);
  EXPECT_FALSE(miSubtract(&result, &other, &broken));
  EXPECT_TRUE(miRegionBroken(&result));
  miRegionEmpty(&result);
  EXPECT_FALSE(miInverse(&result, &broken, &b));
  EXPECT_TRUE(miRegionBroken(&result));

  // A reset brings a broken region back.
  miRegionReset(&result, &b);
  // other was made from the same box, so equality shows that nothing of the broken state remains.
  EXPECT_TRUE(miRegionsEqual(&result, &other));
  miRegionUninit(&result);
  miRegionUninit(&other);
  miRegionUninit(&broken);
}

TEST_F(RegionFunctionsTest, StorageGrowth) {
  // One box and no data, then room for it and n more.
  const MiBox b = box(0, 0, 1, 1);
  MiRegion region;
  miRegionInit(&region, &b, 0);
  // A region of one box has no data block. The call makes one and counts the box in it: 1 held
  // plus 3 asked for gives 4 places, 1 in use.
  ASSERT_TRUE(miRectAlloc(&region, 3));
  EXPECT_EQ(region.data->size, 4);
  EXPECT_EQ(region.data->num_rects, 1);
  // One more doubles the held count ...
  region.data->num_rects = 4;
  // The count was set by hand to fill all 4 places; a request for 1 then gives 4 + 4 = 8.
  ASSERT_TRUE(miRectAlloc(&region, 1));
  EXPECT_EQ(region.data->size, 8);
  // ... but past 500 boxes grows by 250.
  ASSERT_TRUE(miRectAlloc(&region, 600));
  // The request for 600 left enough places for this count. The next request for 1 is raised to
  // 250, and 501 + 250 is 751. The block is resized to that although places were still free.
  region.data->num_rects = 501;
  ASSERT_TRUE(miRectAlloc(&region, 1));
  EXPECT_EQ(region.data->size, 751);
  miRegionUninit(&region);

  // Empty regions get exactly the room asked for; a created region with room starts empty.
  MiRegion* created = miRegionCreate(nullptr, 10);
  ASSERT_FALSE(miRegionBroken(created));
  EXPECT_EQ(created->data->size, 10);
  EXPECT_FALSE(miRegionNotEmpty(created));
  miRegionDestroy(created);

  MiRegion empty;
  miRegionInit(&empty, nullptr, 0);
  // An empty region starts on shared data, which the request must replace with a block of the
  // region's own: 0 held plus 5 asked for gives 5.
  EXPECT_EQ(empty.data, &kMiEmptyData);
  ASSERT_TRUE(miRectAlloc(&empty, 5));
  EXPECT_EQ(empty.data->size, 5);
  EXPECT_EQ(empty.data->num_rects, 0);

  // A copy into a block that is large enough keeps the block.
  MiRegion many;
  miRegionInit(&many, nullptr, 0);
  const MiRectangle rects[] = {{0, 0, 1, 1}, {2, 0, 1, 1}, {4, 0, 1, 1}};
  MiRegion* source = miRectsToRegion(3, rects, kMiUnsorted);
  MiRegionData* block = empty.data;
  // empty has 5 places and source needs 3, so the block pointer must stay the same.
  ASSERT_TRUE(miRegionCopy(&empty, source));
  EXPECT_EQ(empty.data, block);
  EXPECT_TRUE(miRegionsEqual(&empty, source));
  ASSERT_TRUE(miRegionDataCopy(&many, source));
  miRegionUninit(&many);
  miRegionUninit(&empty);
  miRegionDestroy(source);
}

// An empty source that holds room of its own, copied over destinations of every kind, gives a
// valid empty region that further operations accept.
TEST_F(RegionFunctionsTest, CopyOfAnEmptySourceWithRoomIsAValidEmptyRegion) {
  MiRegion* source = miRegionCreate(nullptr, 10);
  ASSERT_FALSE(miRegionBroken(source));
  ASSERT_GT(source->data->size, 0);
  ASSERT_EQ(source->data->num_rects, 0);

  const MiBox one = box(1, 2, 3, 4);
  const MiRectangle rects[] = {{0, 0, 1, 1}, {2, 0, 1, 1}};
  MiRegion* two = miRectsToRegion(2, rects, kMiUnsorted);
  MiRegion own_block;
  miRegionInit(&own_block, nullptr, 0);
  // The copy gives own_block storage of its own, so two can be destroyed before the cases run.
  ASSERT_TRUE(miRegionCopy(&own_block, two));
  ASSERT_GT(own_block.data->size, 0);
  miRegionDestroy(two);
  struct Case {
    const char* name;
    MiRegion destination;
  };
  // The last case takes over the block pointer of own_block. The loop releases it through the
  // case, so own_block must not be released as well.
  Case cases[] = {{"one box", {one, nullptr}},
                  {"broken", {kMiEmptyBox, &kMiBrokenData}},
                  {"shared empty", {kMiEmptyBox, &kMiEmptyData}},
                  {"own block", own_block}};

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    MiRegion& destination = c.destination;
    EXPECT_TRUE(miRegionCopy(&destination, source));
    EXPECT_TRUE(miValidRegion(&destination));
    EXPECT_FALSE(miRegionBroken(&destination));
    EXPECT_FALSE(miRegionNotEmpty(&destination));
    EXPECT_EQ(miRegionNumRects(&destination), 0);
    // With a shared block, releasing the destination and later the source would free the same
    // memory twice.
    EXPECT_NE(destination.data, source->data);
    // Usable afterwards: a union with a box is that box.
    const MiRegion single = {one, nullptr};
    // The destination is both operand and result, so the union must cope with that too.
    EXPECT_TRUE(miUnion(&destination, &destination, &single));
    EXPECT_TRUE(miRegionsEqual(&destination, &single));
    miRegionUninit(&destination);
  }
  // The source itself is untouched.
  EXPECT_EQ(source->data->size, 10);
  EXPECT_EQ(source->data->num_rects, 0);
  miRegionDestroy(source);

  // A valid empty region (the shared empty data) over a broken destination mends it too.
  MiRegion broken = {kMiEmptyBox, &kMiBrokenData};
  MiRegion empty;
  miRegionInit(&empty, nullptr, 0);
  // Unlike the source above, this one has no room of its own, and the broken marker must still be
  // replaced.
  EXPECT_TRUE(miRegionCopy(&broken, &empty));
  EXPECT_FALSE(miRegionBroken(&broken));
  EXPECT_TRUE(miValidRegion(&broken));
  miRegionUninit(&broken);
}

}  // namespace
}  // namespace base
