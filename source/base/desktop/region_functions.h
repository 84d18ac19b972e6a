#ifndef BASE_DESKTOP_REGION_FUNCTIONS_H
#define BASE_DESKTOP_REGION_FUNCTIONS_H

#include <cstdint>

// Banded-rectangle regions on 16-bit coordinates. A region with data keeps its boxes sorted by y1,
// then x1; boxes that share y1 form a band and share y2 too; within a band boxes neither touch nor
// overlap; two touching bands never have the same x-spans (they are merged); the extents bound all
// boxes. A one-box region keeps the box as its extents and has no data.

namespace base {

// Half-open: x1 .. x2 - 1, y1 .. y2 - 1.
struct MiBox {
  int16_t x1;
  int16_t y1;
  int16_t x2;
  int16_t y2;
};

// Heap block: the header, then |size| boxes of which |num_rects| are used. The shared empty and
// broken blocks have size 0 and are never freed.
struct MiRegionData {
  int64_t size;
  int64_t num_rects;
};

struct MiRegion {
  MiBox extents;
  // Null: the region is its extents. The empty data: no pixels. The broken data: an allocation
  // failed; it reads as empty and every operation on it fails.
  MiRegionData* data;
};

// A rectangle as position and size, for miRectsToRegion.
struct MiRectangle {
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
};

// A span start, for miClipSpans.
struct MiPoint {
  int16_t x;
  int16_t y;
};

// miRectIn results.
inline constexpr int kMiRegionOut = 0;
inline constexpr int kMiRegionIn = 1;
inline constexpr int kMiRegionPart = 2;

// miRectsToRegion orderings: the rectangles are in no order, or already banded.
inline constexpr int kMiUnsorted = 0;
inline constexpr int kMiYXBanded = 18;

// The limit of coordinates after translation and of right and bottom edges made from sizes.
inline constexpr int kMiMaxCoordinate = 32767;
inline constexpr int kMiMinCoordinate = -32767;

extern const MiBox kMiEmptyBox;
extern MiRegionData kMiEmptyData;
extern MiRegionData kMiBrokenData;
// Returned by miRegionCreate when no region can be allocated.
extern MiRegion kMiBrokenRegion;

// The boxes of |region| in stored order and their count (the extents alone without data).
const MiBox* miRegionRects(const MiRegion* region);
int64_t miRegionNumRects(const MiRegion* region);

MiRegion* miRegionCreate(const MiBox* rect, int64_t size);
void miRegionInit(MiRegion* region, const MiBox* rect, int64_t size);
void miRegionDestroy(MiRegion* region);
void miRegionUninit(MiRegion* region);
bool miRegionBreak(MiRegion* region);
bool miRectAlloc(MiRegion* region, int64_t n);
bool miRegionCopy(MiRegion* destination, const MiRegion* source);
bool miRegionDataCopy(MiRegion* destination, const MiRegion* source);
void miSetExtents(MiRegion* region);

bool miUnion(MiRegion* result, const MiRegion* first, const MiRegion* second);
bool miIntersect(MiRegion* result, const MiRegion* first, const MiRegion* second);
bool miSubtract(MiRegion* result, const MiRegion* minuend, const MiRegion* subtrahend);
// |result| = |box| minus |region|.
bool miInverse(MiRegion* result, const MiRegion* region, const MiBox* box);

// Appends the boxes without banding them; miRegionValidate puts them in order afterwards.
bool miRegionAppend(MiRegion* destination, const MiRegion* source);
// Makes a valid region of any box list; |overlap| tells whether boxes overlapped.
bool miRegionValidate(MiRegion* region, bool* overlap);
MiRegion* miRectsToRegion(int count, const MiRectangle* rects, int ordering);

void miTranslateRegion(MiRegion* region, int dx, int dy);
int miRectIn(const MiRegion* region, const MiBox* box);
bool miPointInRegion(const MiRegion* region, int x, int y, MiBox* box);

bool miRegionsEqual(const MiRegion* first, const MiRegion* second);
// Whether every rule of the banded form holds.
bool miValidRegion(const MiRegion* region);
bool miRegionNotEmpty(const MiRegion* region);
bool miRegionBroken(const MiRegion* region);
// Makes |region| empty.
void miRegionEmpty(MiRegion* region);
const MiBox* miRegionExtents(const MiRegion* region);
void miRegionReset(MiRegion* region, const MiBox* box);

// Clips |count| spans (start and width) to the region, writing the pieces to the output arrays,
// which must hold as many spans as the region has boxes per band times |count|. Spans are sorted
// by y first unless |sorted|. Returns the number of pieces.
int miClipSpans(const MiRegion* region,
                MiPoint* points,
                int* widths,
                int count,
                MiPoint* out_points,
                int* out_widths,
                bool sorted);
int64_t miFindMaxBand(const MiRegion* region);

}  // namespace base

#endif  // BASE_DESKTOP_REGION_FUNCTIONS_H
