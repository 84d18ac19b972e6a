/*
 * Checks rectangle arithmetic on small numbers: intersection and union, half-open containment,
 * moving, resizing and text output. The intersection and union cases run from one table, and
 * text() makes the rectangles readable in failure messages.
 */
#include "base/desktop/rect.h"

#include <sstream>

#include <gtest/gtest.h>

namespace base {
namespace {

std::string text(const Rect& rect) {
  std::ostringstream out;
  out << rect;
  return out.str();
}

TEST(RectTest, IntersectionAndUnion) {
  struct Case {
    Rect first;
    Rect second;
    Rect intersection;
    Rect bounds;
  } const cases[] = {
      // Disjoint: nothing in common, all zero rather than an inverted rectangle.
      {Rect::makeLTRB(0, 0, 10, 10), Rect::makeLTRB(20, 20, 30, 30), Rect(),
       Rect::makeLTRB(0, 0, 30, 30)},
      {Rect::makeLTRB(0, 0, 10, 10), Rect::makeLTRB(5, -5, 15, 5), Rect::makeLTRB(5, 0, 10, 5),
       Rect::makeLTRB(0, -5, 15, 10)},
      // Touching edges share no pixel.
      {Rect::makeLTRB(0, 0, 10, 10), Rect::makeLTRB(10, 0, 20, 10), Rect(),
       Rect::makeLTRB(0, 0, 20, 10)},
      // An empty side takes no part in the union.
      {Rect(), Rect::makeLTRB(1, 2, 3, 4), Rect(), Rect::makeLTRB(1, 2, 3, 4)},
      {Rect::makeLTRB(1, 2, 3, 4), Rect::makeLTRB(50, 50, 50, 60), Rect(),
       Rect::makeLTRB(1, 2, 3, 4)},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(text(test_case.first) + " " + text(test_case.second));
    // The operations change their object, so each works on a fresh copy of the first rectangle.
    Rect intersection = test_case.first;
    intersection.intersectWith(test_case.second);
    EXPECT_EQ(intersection, test_case.intersection) << text(intersection);
    Rect bounds = test_case.first;
    bounds.unionWith(test_case.second);
    EXPECT_EQ(bounds, test_case.bounds) << text(bounds);
  }
}

TEST(RectTest, ContainmentIsHalfOpen) {
  // Covers columns 10 to 14 and rows 20 to 24, so 15 and 25 are already outside.
  const Rect rect = Rect::makeXYWH(10, 20, 5, 5);
  EXPECT_TRUE(rect.contains(10, 20));
  EXPECT_TRUE(rect.contains(Point(14, 24)));
  EXPECT_FALSE(rect.contains(15, 20));
  EXPECT_FALSE(rect.contains(10, 25));
  EXPECT_TRUE(rect.containsRect(Rect::makeLTRB(10, 20, 15, 25)));
  EXPECT_FALSE(rect.containsRect(Rect::makeLTRB(9, 20, 15, 25)));
}

TEST(RectTest, MovingAndResizing) {
  Rect rect = Rect::makeLTRB(1, 2, 11, 22);
  EXPECT_EQ(rect.translated(5, -2), Rect::makeLTRB(6, 0, 16, 20));
  EXPECT_EQ(rect.moved(100, 200), Rect::makeLTRB(100, 200, 110, 220));

  Rect corner = rect;
  // setTopLeft() moves just the corner: right and bottom stay, so the size grows from 10 × 20 to
  // 11 × 22.
  corner.setTopLeft(Point(0, 0));
  EXPECT_EQ(corner, Rect::makeLTRB(0, 0, 11, 22));
  corner.setSize(Size(3, 4));
  EXPECT_EQ(corner, Rect::makeLTRB(0, 0, 3, 4));

  Rect grown = rect;
  // Left 1 - 1 and top 2 - 2 reach 0, right 11 + 3 gives 14 and bottom 22 + 4 gives 26.
  grown.extend(1, 2, 3, 4);
  EXPECT_EQ(grown, Rect::makeLTRB(0, 0, 14, 26));

  // 10 × 1.25 = 12.5 and 20 × 1.125 = 22.5: halves round away from zero.
  Rect scaled = rect;
  scaled.scale(1.25, 1.125);
  EXPECT_EQ(scaled, Rect::makeLTRB(1, 2, 14, 25));
  Rect shrunk = rect;
  // The width changes by -2.5, rounded to -3, so right is 1 + 7 = 8; the height loses exactly 10,
  // so bottom is 12.
  shrunk.scale(0.75, 0.5);
  EXPECT_EQ(shrunk, Rect::makeLTRB(1, 2, 8, 12));
}

TEST(RectTest, TextForms) {
  std::ostringstream out;
  out << Rect::makeLTRB(1, -2, 3, 4) << Point(5, 6) << Size(7, 8);
  EXPECT_EQ(out.str(), "Rect(1 -2 3 4)Point(5 6)Size(7 8)");
}

}  // namespace
}  // namespace base
