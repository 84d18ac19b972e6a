/*
 * Does set algebra on pixel regions held as sorted lists of boxes. A region is either one box kept
 * in its extents with null data, or a block of boxes grouped into bands: boxes of a band share
 * their rows and run left to right without touching, and the bands follow downwards. Union,
 * intersection, subtraction and inverse settle simple cases themselves and pass the rest to one
 * band walk, which calls a function per operation for rows that both inputs cover. A failed
 * allocation marks the region broken. Appending can upset the banding, which validation then
 * restores.
 */
#include "base/desktop/region_functions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace base {

const MiBox kMiEmptyBox = {0, 0, 0, 0};
// Shared marker for regions without boxes. Its size of 0 keeps freeData from releasing it and
// makes miRectAlloc allocate a fresh block instead of growing this one.
MiRegionData kMiEmptyData = {0, 0};
// Has the same contents as the empty marker; a region is recognised as broken by this address
// alone.
MiRegionData kMiBrokenData = {0, 0};
MiRegion kMiBrokenRegion = {{0, 0, 0, 0}, &kMiBrokenData};

namespace {

// Above this many boxes of room a region that uses fewer than half is shrunk.
constexpr int64_t kShrinkThreshold = 50;
// Growth by one box doubles the room, but by at most this many boxes once this many are held.
constexpr int64_t kLinearGrowthStep = 250;
constexpr int64_t kLinearGrowthFrom = 500;
// Room that an empty destination of miRegionAppend gets at least.
constexpr int64_t kAppendMinimumRoom = 200;

// The largest box count for which header plus boxes still fits in size_t, so the byte sizes
// computed from it cannot wrap.
constexpr int64_t kMaxBoxes = static_cast<int64_t>(
    (std::numeric_limits<size_t>::max() - sizeof(MiRegionData)) / sizeof(MiBox));

// Boxes lie directly behind the header in the same allocation, so a reallocation can move them and
// invalidate pointers taken earlier.
MiBox* boxesOf(MiRegionData* data) {
  return reinterpret_cast<MiBox*>(data + 1);
}

// Returns null for a count that is not positive or too large as well as when malloc fails. Header
// and boxes come back uninitialised: the caller must set size and num_rects.
MiRegionData* allocData(int64_t boxes) {
  if (boxes <= 0 || boxes > kMaxBoxes)
    return nullptr;
  return static_cast<MiRegionData*>(
      std::malloc(sizeof(MiRegionData) + static_cast<size_t>(boxes) * sizeof(MiBox)));
}

// Releases a block the region owns and leaves the shared markers, whose size is 0, alone. The
// pointer is not reset, so callers must store a new one before the region is used again.
void freeData(MiRegion* region) {
  if (region->data && region->data->size)
    std::free(region->data);
}

bool isBroken(const MiRegion* region) {
  return region->data == &kMiBrokenData;
}

// Also true for a broken region, whose marker holds no boxes. Callers that must tell the two apart
// ask isBroken as well.
bool isEmpty(const MiRegion* region) {
  return region->data && region->data->num_rects == 0;
}

MiBox* topOf(MiRegion* region) {
  return boxesOf(region->data) + region->data->num_rects;
}

// The boxes overlap.
bool extentsOverlap(const MiBox& a, const MiBox& b) {
  return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}

// |outer| contains all of |inner|.
bool subsumes(const MiBox& outer, const MiBox& inner) {
  return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 &&
         outer.y2 >= inner.y2;
}

MiBox makeBox(int x1, int y1, int x2, int y2) {
  return MiBox{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
               static_cast<int16_t>(y2)};
}

// Collapses the extents to their top-left corner instead of zeroing them, so empty regions can
// differ in extents.
void setEmptyExtents(MiRegion* region) {
  region->extents.x2 = region->extents.x1;
  region->extents.y2 = region->extents.y1;
}

// Room for |n| more boxes.
bool reserve(MiRegion* region, int64_t n) {
  // A single-box region has no block, so it goes through miRectAlloc, which moves that box out of
  // the extents first.
  if (!region->data || region->data->num_rects + n > region->data->size)
    return miRectAlloc(region, n);
  return true;
}

bool addBox(MiRegion* region, int x1, int y1, int x2, int y2) {
  // Has to come before topOf, because it can move the block or replace null data.
  if (!reserve(region, 1))
    return false;
  *topOf(region) = makeBox(x1, y1, x2, y2);
  ++region->data->num_rects;
  return true;
}

// Gives back the room of a region that uses far less than it holds.
void downsize(MiRegion* region, int64_t num_rects) {
  // With room for 100 boxes, 49 used shrinks the block to 49 and 50 keeps it. Blocks with room for
  // 50 or fewer are left alone.
  if (region->data->size <= kShrinkThreshold || num_rects >= region->data->size / 2)
    return;
  void* smaller = std::realloc(
      region->data, sizeof(MiRegionData) + static_cast<size_t>(num_rects) * sizeof(MiBox));
  // A failed shrink leaves the old block valid, so the region stays usable and nothing is
  // reported.
  if (!smaller)
    return;
  region->data = static_cast<MiRegionData*>(smaller);
  region->data->size = num_rects;
}

// Merges the band that starts at |current| into the one that starts at |previous| when they touch
// and have the same x-spans; returns where the last band now starts.
int64_t coalesce(MiRegion* region, int64_t previous, int64_t current) {
  // Boxes in the previous band. It is 0 for the first band, and after a band that produced no
  // boxes, so nothing is merged then.
  int64_t count = current - previous;
  if (count == 0)
    return current;
  // Only bands of equal length can match.
  if (region->data->num_rects - current != count)
    return current;

  MiBox* previous_box = boxesOf(region->data) + previous;
  MiBox* current_box = boxesOf(region->data) + current;
  if (previous_box->y2 != current_box->y1)
    return current;

  const int16_t y2 = current_box->y2;
  for (int64_t i = 0; i < count; ++i) {
    if (previous_box[i].x1 != current_box[i].x1 || previous_box[i].x2 != current_box[i].x2)
      return current;
  }

  // The lower band is dropped and the upper one stretched: the span 0 .. 10 on rows 0 .. 5 and
  // again on rows 5 .. 8 becomes one box on rows 0 .. 8.
  region->data->num_rects -= count;
  for (int64_t i = 0; i < count; ++i)
    previous_box[i].y2 = y2;
  return previous;
}

// The end of the band that starts at |band|.
const MiBox* bandEnd(const MiBox* band, const MiBox* end) {
  const MiBox* box = band;
  while (box != end && box->y1 == band->y1)
    ++box;
  return box;
}

using OverlapFunction = bool (*)(MiRegion* region,
                                 const MiBox* r1,
                                 const MiBox* r1_end,
                                 const MiBox* r2,
                                 const MiBox* r2_end,
                                 int y1,
                                 int y2,
                                 bool* overlap);

// The boxes of one band, clipped to rows y1 .. y2.
bool appendNonOverlapping(MiRegion* region, const MiBox* box, const MiBox* end, int y1, int y2) {
  const int64_t count = end - box;
  if (!reserve(region, count))
    return false;
  MiBox* out = topOf(region);
  for (; box != end; ++box, ++out)
    *out = makeBox(box->x1, y1, box->x2, y2);
  region->data->num_rects += count;
  return true;
}

bool appendBoxes(MiRegion* region, const MiBox* box, const MiBox* end) {
  const int64_t count = end - box;
  if (count == 0)
    return true;
  if (!reserve(region, count))
    return false;
  std::memmove(topOf(region), box, static_cast<size_t>(count) * sizeof(MiBox));
  region->data->num_rects += count;
  return true;
}

// Merges the spans of two overlapping bands into one sorted list. x1 .. x2 is the span being
// grown; it is written when the next span starts beyond it. Both bands must hold at least one box.
bool unionOverlap(MiRegion* region,
                  const MiBox* r1,
                  const MiBox* r1_end,
                  const MiBox* r2,
                  const MiBox* r2_end,
                  int y1,
                  int y2,
                  bool* overlap) {
  int x1;
  int x2;
  if (r1->x1 < r2->x1) {
    x1 = r1->x1;
    x2 = r1->x2;
    ++r1;
  } else {
    x1 = r2->x1;
    x2 = r2->x2;
    ++r2;
  }

  auto merge = [&](const MiBox*& box) {
    // Touching spans join too, as spans of a band may not touch, but just a real overlap sets the
    // flag: 0 .. 10 with 10 .. 20 gives 0 .. 20 and no overlap.
    if (box->x1 <= x2) {
      if (box->x1 < x2)
        *overlap = true;
      x2 = std::max<int>(x2, box->x2);
    } else {
      if (!addBox(region, x1, y1, x2, y2))
        return false;
      x1 = box->x1;
      x2 = box->x2;
    }
    ++box;
    return true;
  };

  while (r1 != r1_end && r2 != r2_end) {
    // The conditional yields the pointer variable itself, not a copy, so merge advances r1 or r2.
    if (!merge(r1->x1 < r2->x1 ? r1 : r2))
      return false;
  }
  while (r1 != r1_end) {
    if (!merge(r1))
      return false;
  }
  while (r2 != r2_end) {
    if (!merge(r2))
      return false;
  }
  return addBox(region, x1, y1, x2, y2);
}

bool intersectOverlap(MiRegion* region,
                      const MiBox* r1,
                      const MiBox* r1_end,
                      const MiBox* r2,
                      const MiBox* r2_end,
                      int y1,
                      int y2,
                      bool* /*overlap*/) {
  do {
    const int x1 = std::max(r1->x1, r2->x1);
    const int x2 = std::min(r1->x2, r2->x2);
    if (x1 < x2 && !addBox(region, x1, y1, x2, y2))
      return false;
    // Step past whichever span ends first (both when they end together).
    if (r1->x2 == x2)
      ++r1;
    if (r2->x2 == x2)
      ++r2;
  } while (r1 != r1_end && r2 != r2_end);
  return true;
}

// Writes the parts of the r1 spans that no r2 span covers. x1 is the left edge of what remains of
// the current r1 span. Taking 3 .. 5 from 0 .. 10 writes 0 .. 3, sets x1 to 5, and the closing
// loop writes 5 .. 10.
bool subtractOverlap(MiRegion* region,
                     const MiBox* r1,
                     const MiBox* r1_end,
                     const MiBox* r2,
                     const MiBox* r2_end,
                     int y1,
                     int y2,
                     bool* /*overlap*/) {
  int x1 = r1->x1;
  auto nextMinuend = [&]() {
    ++r1;
    if (r1 != r1_end)
      x1 = r1->x1;
  };

  do {
    if (r2->x2 <= x1) {
      // The subtrahend span lies wholly to the left.
      ++r2;
    } else if (r2->x1 <= x1) {
      // It covers the left edge of what remains of the minuend span.
      x1 = r2->x2;
      // A subtrahend span that uses up the minuend span is kept, because it may reach into the
      // next one as well.
      if (x1 >= r1->x2)
        nextMinuend();
      else
        ++r2;
    } else if (r2->x1 < r1->x2) {
      // A left part of the minuend survives.
      if (!addBox(region, x1, y1, r2->x1, y2))
        return false;
      x1 = r2->x2;
      if (x1 >= r1->x2)
        nextMinuend();
      else
        ++r2;
    } else {
      // The subtrahend span starts past the minuend span.
      if (r1->x2 > x1 && !addBox(region, x1, y1, r1->x2, y2))
        return false;
      nextMinuend();
    }
  } while (r1 != r1_end && r2 != r2_end);

  while (r1 != r1_end) {
    if (!addBox(region, x1, y1, r1->x2, y2))
      return false;
    nextMinuend();
  }
  return true;
}

// The band walk shared by every set operation. |append1| and |append2| tell whether the parts of
// each region that the other does not cover belong to the result.
bool regionOperation(MiRegion* result,
                     const MiRegion* reg1,
                     const MiRegion* reg2,
                     OverlapFunction overlap_function,
                     bool append1,
                     bool append2,
                     bool* overlap) {
  // Past this check both inputs must hold a box, as the first of each is read below; the callers
  // deal with empty regions beforehand.
  if (isBroken(reg1) || isBroken(reg2))
    return miRegionBreak(result);

  const MiBox* r1 = miRegionRects(reg1);
  const int64_t count1 = miRegionNumRects(reg1);
  const MiBox* r1_end = r1 + count1;
  const MiBox* r2 = miRegionRects(reg2);
  const int64_t count2 = miRegionNumRects(reg2);
  const MiBox* r2_end = r2 + count2;

  // The inputs are read while the result is written: a result that is one of them gets fresh
  // storage, and its old block lives until the end.
  MiRegionData* old_data = nullptr;
  // An input with one box needs no rescue: it is read from its extents, which are not written
  // until the walk is over.
  if ((result == reg1 && count1 > 1) || (result == reg2 && count2 > 1)) {
    old_data = result->data;
    result->data = &kMiEmptyData;
  }

  const int64_t new_size = 2 * std::max(count1, count2);
  // Null data would make miRectAlloc copy the old extents in as a first box, so the result starts
  // from the empty marker instead.
  if (!result->data)
    result->data = &kMiEmptyData;
  else if (result->data->size)
    result->data->num_rects = 0;
  if (new_size > result->data->size && !miRectAlloc(result, new_size)) {
    // miRectAlloc has already marked the result broken; the rescued block is no longer reachable
    // from it and is freed here.
    std::free(old_data);
    return false;
  }

  bool ok = true;
  // The rows above ybot are done. A band that was partly used resumes from there.
  int ybot = std::min(r1->y1, r2->y1);
  int64_t previous_band = 0;
  auto addBand = [&](int64_t current_band) {
    previous_band = coalesce(result, previous_band, current_band);
  };
  // Rows of one region's band where the other region has none.
  auto appendAlone = [&](const MiBox* r, const MiBox* r_band_end, int top, int bottom) {
    // Noted before appending, since it becomes the start of the new band that coalesce compares
    // with the previous one.
    const int64_t current_band = result->data->num_rects;
    if (!appendNonOverlapping(result, r, r_band_end, top, bottom))
      return false;
    addBand(current_band);
    return true;
  };

  do {
    const MiBox* r1_band_end = bandEnd(r1, r1_end);
    const MiBox* r2_band_end = bandEnd(r2, r2_end);
    int ytop;

    // The rows where only one of the regions has a band.
    if (r1->y1 < r2->y1) {
      const int top = std::max<int>(r1->y1, ybot);
      const int bottom = std::min(r1->y2, r2->y1);
      // top equals bottom when the other region's bands touch: with r1 on rows 0 .. 20 and r2 on 0
      // .. 5 and 5 .. 10, the second round has top = bottom = 5.
      if (append1 && top != bottom && !(ok = appendAlone(r1, r1_band_end, top, bottom)))
        break;
      ytop = r2->y1;
    } else if (r2->y1 < r1->y1) {
      const int top = std::max<int>(r2->y1, ybot);
      const int bottom = std::min(r2->y2, r1->y1);
      if (append2 && top != bottom && !(ok = appendAlone(r2, r2_band_end, top, bottom)))
        break;
      ytop = r1->y1;
    } else {
      ytop = r1->y1;
    }

    // The rows where both have one.
    ybot = std::min(r1->y2, r2->y2);
    // Fails when the bands share no rows: for 0 .. 5 and 10 .. 15, ytop is 10 and ybot is 5.
    if (ybot > ytop) {
      const int64_t current_band = result->data->num_rects;
      if (!(ok = overlap_function(result, r1, r1_band_end, r2, r2_band_end, ytop, ybot, overlap)))
        break;
      addBand(current_band);
    }

    // A band is left behind once its last row is done; the deeper one stays for the next round,
    // and both advance when they end together.
    if (r1->y2 == ybot)
      r1 = r1_band_end;
    if (r2->y2 == ybot)
      r2 = r2_band_end;
  } while (r1 != r1_end && r2 != r2_end);

  // What is left of one region below the other.
  auto appendRest = [&](const MiBox* r, const MiBox* r_end) {
    // Just the first remaining band can be partly used or match the band written before it, so it
    // is clipped and coalesced; the ones below are copied as they are.
    const MiBox* r_band_end = bandEnd(r, r_end);
    return appendAlone(r, r_band_end, std::max<int>(r->y1, ybot), r->y2) &&
           appendBoxes(result, r_band_end, r_end);
  };
  if (ok && r1 != r1_end && append1)
    ok = appendRest(r1, r1_end);
  else if (ok && r2 != r2_end && append2)
    ok = appendRest(r2, r2_end);

  std::free(old_data);
  if (!ok)
    return false;

  const int64_t num_rects = result->data->num_rects;
  // Normal form: no boxes means the shared marker, and one box lives in the extents with null
  // data. In the other cases the caller still has to set the extents.
  if (num_rects == 0) {
    freeData(result);
    result->data = &kMiEmptyData;
  } else if (num_rects == 1) {
    result->extents = *boxesOf(result->data);
    freeData(result);
    result->data = nullptr;
  } else {
    downsize(result, num_rects);
  }
  return true;
}

// A region being built by miRegionValidate, with the indices where its last two bands start, as
// coalesce needs both.
struct RegionInfo {
  MiRegion region;
  int64_t previous_band;
  int64_t current_band;
};

}  // namespace

// Points into the region itself when the single box lives in the extents, so the result is good
// only until the region changes or moves.
const MiBox* miRegionRects(const MiRegion* region) {
  return region->data ? boxesOf(region->data) : &region->extents;
}

int64_t miRegionNumRects(const MiRegion* region) {
  return region->data ? region->data->num_rects : 1;
}

// The caller owns the result and gives it back through miRegionDestroy. It is never null: failure
// shows as a broken region.
MiRegion* miRegionCreate(const MiBox* rect, int64_t size) {
  auto* region = static_cast<MiRegion*>(std::malloc(sizeof(MiRegion)));
  if (!region)
    return &kMiBrokenRegion;
  miRegionInit(region, rect, size);
  return region;
}

// Overwrites the region without releasing what it held, so use it on raw or released memory. With
// a box given, size is ignored and the box is taken unchecked; otherwise size asks for a block
// only above 1.
void miRegionInit(MiRegion* region, const MiBox* rect, int64_t size) {
  if (rect) {
    region->extents = *rect;
    region->data = nullptr;
    return;
  }
  region->extents = kMiEmptyBox;
  if (size > 1) {
    region->data = allocData(size);
    if (!region->data) {
      region->data = &kMiBrokenData;
      return;
    }
    region->data->size = size;
    region->data->num_rects = 0;
    return;
  }
  region->data = &kMiEmptyData;
}

void miRegionDestroy(MiRegion* region) {
  freeData(region);
  if (region != &kMiBrokenRegion)
    std::free(region);
}

// Leaves data pointing at the freed block: initialise or overwrite the region before using it
// again.
void miRegionUninit(MiRegion* region) {
  freeData(region);
}

// Always returns false, so an operation can mark its result and report failure in one statement.
bool miRegionBreak(MiRegion* region) {
  freeData(region);
  region->extents = kMiEmptyBox;
  region->data = &kMiBrokenData;
  return false;
}

// Makes room for n more boxes in one of three ways: a single box moves from the extents into a new
// block, a shared marker is replaced by a block, or an owned block is reallocated. On failure the
// region ends up broken.
bool miRectAlloc(MiRegion* region, int64_t n) {
  if (n <= 0 || n >= kMaxBoxes)
    return miRegionBreak(region);

  if (!region->data) {
    // The extents become the first box of the new block.
    ++n;
    region->data = allocData(n);
    if (!region->data)
      return miRegionBreak(region);
    region->data->num_rects = 1;
    *boxesOf(region->data) = region->extents;
  } else if (!region->data->size) {
    region->data = allocData(n);
    if (!region->data)
      return miRegionBreak(region);
    region->data->num_rects = 0;
  } else {
    // A request for one box is widened so that repeated adding stays cheap: 8 held grows to 16,
    // 600 held to 850.
    const int64_t held = region->data->num_rects;
    if (n == 1)
      n = held > kLinearGrowthFrom ? kLinearGrowthStep : held;
    n += held;
    if (n <= 0 || n > kMaxBoxes)
      return miRegionBreak(region);
    void* grown =
        std::realloc(region->data, sizeof(MiRegionData) + static_cast<size_t>(n) * sizeof(MiBox));
    // realloc leaves the old block allocated when it fails, and the region still points at it, so
    // miRegionBreak frees it.
    if (!grown)
      return miRegionBreak(region);
    region->data = static_cast<MiRegionData*>(grown);
  }
  region->data->size = n;
  return true;
}

bool miRegionCopy(MiRegion* destination, const MiRegion* source) {
  if (destination == source)
    return true;
  destination->extents = source->extents;
  // Without a block of its own the source has null data or a shared marker, so copying the pointer
  // is enough and a broken source makes a broken copy.
  if (!source->data || !source->data->size) {
    freeData(destination);
    destination->data = source->data;
    return true;
  }
  const int64_t count = source->data->num_rects;
  if (count == 0) {
    // An empty source with room of its own. A destination block of its own is kept; one without
    // (no data, or a shared sentinel, the broken one included) takes the shared empty data.
    if (destination->data && destination->data->size)
      destination->data->num_rects = 0;
    else
      destination->data = &kMiEmptyData;
    return true;
  }
  // A block that is too small is replaced, not grown, since its contents are about to be
  // overwritten.
  if (!destination->data || destination->data->size < count) {
    freeData(destination);
    destination->data = allocData(count);
    if (!destination->data)
      return miRegionBreak(destination);
    destination->data->size = count;
  }
  destination->data->num_rects = count;
  std::memmove(boxesOf(destination->data), boxesOf(source->data),
               static_cast<size_t>(count) * sizeof(MiBox));
  return true;
}

// Gives a destination without data a block with the source's room but no boxes; a destination that
// has data stays as it is.
bool miRegionDataCopy(MiRegion* destination, const MiRegion* source) {
  if (destination->data || !source->data || !source->data->size)
    return true;
  destination->data = allocData(source->data->size);
  if (!destination->data)
    return miRegionBreak(destination);
  destination->data->size = source->data->size;
  destination->data->num_rects = 0;
  return true;
}

void miSetExtents(MiRegion* region) {
  if (!region->data)
    return;
  if (!region->data->size || region->data->num_rects == 0) {
    setEmptyExtents(region);
    return;
  }
  const MiBox* box = boxesOf(region->data);
  const MiBox* last = box + region->data->num_rects - 1;
  // Sorted by y: the first box has the top, the last the bottom.
  MiBox extents = {box->x1, box->y1, last->x2, last->y2};
  for (; box <= last; ++box) {
    extents.x1 = std::min(extents.x1, box->x1);
    extents.x2 = std::max(extents.x2, box->x2);
  }
  region->extents = extents;
}

// Handles equal, empty and covering inputs by copying and leaves the rest to the band walk. Where
// the result already is the input to be copied, it is not touched.
bool miUnion(MiRegion* result, const MiRegion* first, const MiRegion* second) {
  if (first == second)
    return miRegionCopy(result, first);
  if (isEmpty(first)) {
    if (isBroken(first))
      return miRegionBreak(result);
    return result == second || miRegionCopy(result, second);
  }
  if (isEmpty(second)) {
    if (isBroken(second))
      return miRegionBreak(result);
    return result == first || miRegionCopy(result, first);
  }
  if (!first->data && subsumes(first->extents, second->extents))
    return result == first || miRegionCopy(result, first);
  if (!second->data && subsumes(second->extents, first->extents))
    return result == second || miRegionCopy(result, second);

  // The result may be one of the inputs, whose extents the operation replaces.
  const MiBox extents = {std::min(first->extents.x1, second->extents.x1),
                         std::min(first->extents.y1, second->extents.y1),
                         std::max(first->extents.x2, second->extents.x2),
                         std::max(first->extents.y2, second->extents.y2)};
  bool overlap = false;
  if (!regionOperation(result, first, second, unionOverlap, true, true, &overlap))
    return false;
  result->extents = extents;
  return true;
}

bool miIntersect(MiRegion* result, const MiRegion* first, const MiRegion* second) {
  if (isEmpty(first) || isEmpty(second) || !extentsOverlap(first->extents, second->extents)) {
    // Read before the result changes, because the result may be one of the inputs.
    const bool broken = isBroken(first) || isBroken(second);
    freeData(result);
    setEmptyExtents(result);
    result->data = broken ? &kMiBrokenData : &kMiEmptyData;
    return !broken;
  }
  if (!first->data && !second->data) {
    const MiBox box = {std::max(first->extents.x1, second->extents.x1),
                       std::max(first->extents.y1, second->extents.y1),
                       std::min(first->extents.x2, second->extents.x2),
                       std::min(first->extents.y2, second->extents.y2)};
    freeData(result);
    result->extents = box;
    result->data = nullptr;
    return true;
  }
  if (!second->data && subsumes(second->extents, first->extents))
    return miRegionCopy(result, first);
  if (!first->data && subsumes(first->extents, second->extents))
    return miRegionCopy(result, second);
  if (first == second)
    return miRegionCopy(result, first);

  bool overlap = false;
  if (!regionOperation(result, first, second, intersectOverlap, false, false, &overlap))
    return false;
  miSetExtents(result);
  return true;
}

// Keeps what the minuend covers and the subtrahend does not. Rows where just the minuend has a
// band are kept; rows of the subtrahend alone are dropped.
bool miSubtract(MiRegion* result, const MiRegion* minuend, const MiRegion* subtrahend) {
  if (isBroken(minuend) || isBroken(subtrahend))
    return miRegionBreak(result);
  if (isEmpty(minuend) || isEmpty(subtrahend) ||
      !extentsOverlap(minuend->extents, subtrahend->extents)) {
    return miRegionCopy(result, minuend);
  }
  if (minuend == subtrahend) {
    freeData(result);
    setEmptyExtents(result);
    result->data = &kMiEmptyData;
    return true;
  }

  bool overlap = false;
  if (!regionOperation(result, minuend, subtrahend, subtractOverlap, true, false, &overlap))
    return false;
  miSetExtents(result);
  return true;
}

// Computes the box minus the region. The box is wrapped as a temporary one-box region without a
// block, so it needs no release.
bool miInverse(MiRegion* result, const MiRegion* region, const MiBox* box) {
  if (isBroken(region))
    return miRegionBreak(result);
  if (isEmpty(region) || !extentsOverlap(*box, region->extents)) {
    freeData(result);
    result->extents = *box;
    result->data = nullptr;
    return true;
  }

  MiRegion whole = {*box, nullptr};
  bool overlap = false;
  if (!regionOperation(result, &whole, region, subtractOverlap, true, false, &overlap))
    return false;
  miSetExtents(result);
  return true;
}

// Joins two box lists without merging them. When one list strictly follows the other the banding
// survives; otherwise the region must go through miRegionValidate before its boxes can be relied
// on.
bool miRegionAppend(MiRegion* destination, const MiRegion* source) {
  if (isBroken(source))
    return miRegionBreak(destination);
  if (!source->data && destination->data == &kMiEmptyData) {
    destination->extents = source->extents;
    destination->data = nullptr;
    return true;
  }

  const int64_t count = miRegionNumRects(source);
  if (count == 0)
    return true;
  const int64_t destination_count = miRegionNumRects(destination);
  int64_t room = count;
  if (destination_count == 0 && room < kAppendMinimumRoom)
    room = kAppendMinimumRoom;
  // A source that is the destination is read from its possibly moved block below.
  const MiBox source_extents = source->extents;
  if (!reserve(destination, room))
    return false;
  const MiBox* old = miRegionRects(source);

  bool prepend = false;
  if (destination_count == 0) {
    destination->extents = source_extents;
  } else if (destination->extents.x2 > destination->extents.x1) {
    // Strictly below, or strictly to the right in the same band; boxes that merely touch could
    // need merging, so they do not qualify.
    auto follows = [](const MiBox* first, const MiBox* last) {
      return first->y1 > last->y2 ||
             (first->y1 == last->y1 && first->y2 == last->y2 && first->x1 > last->x2);
    };
    const MiBox* destination_boxes = boxesOf(destination->data);
    if (follows(old, destination_boxes + destination_count - 1)) {
      destination->extents.x1 = std::min(destination->extents.x1, source_extents.x1);
      destination->extents.x2 = std::max(destination->extents.x2, source_extents.x2);
      destination->extents.y2 = source_extents.y2;
    } else if (follows(destination_boxes, old + count - 1)) {
      prepend = true;
      destination->extents.x1 = std::min(destination->extents.x1, source_extents.x1);
      destination->extents.x2 = std::max(destination->extents.x2, source_extents.x2);
      destination->extents.y1 = source_extents.y1;
    } else {
      // No longer banded: empty extents mark it for validation.
      destination->extents.x2 = destination->extents.x1;
    }
  }

  MiBox* boxes = boxesOf(destination->data);
  if (prepend) {
    std::memmove(boxes + count, boxes, static_cast<size_t>(destination_count) * sizeof(MiBox));
    std::memmove(boxes, old, static_cast<size_t>(count) * sizeof(MiBox));
  } else {
    std::memmove(boxes + destination_count, old, static_cast<size_t>(count) * sizeof(MiBox));
  }
  destination->data->num_rects += count;
  return true;
}

// Restores the banding of a region whose extents are empty: it sorts the boxes, deals them out to
// banded regions and unites those. overlap reports whether boxes shared pixels. Returns false when
// the region is broken or an allocation fails.
bool miRegionValidate(MiRegion* region, bool* overlap) {
  *overlap = false;
  if (!region->data)
    return true;
  const int64_t count = region->data->num_rects;
  if (count == 0)
    return !isBroken(region);

  // Non-empty extents are taken as the sign of a valid region, so whoever breaks the order must
  // empty them first.
  if (region->extents.x1 < region->extents.x2) {
    // Already banded: only the storage is trimmed.
    if (count == 1) {
      freeData(region);
      region->data = nullptr;
    } else {
      downsize(region, count);
    }
    return true;
  }

  MiBox* boxes = boxesOf(region->data);
  std::sort(boxes, boxes + count, [](const MiBox& a, const MiBox& b) {
    return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1;
  });

  // Each box goes into the first banded region whose last band it extends or follows; those
  // regions are then joined pairwise. The first one reuses the sorted block itself: it never
  // writes past the box being read.
  std::vector<RegionInfo> info;
  // The first region shares its block with the caller's region, so it is handed back and released
  // once by miRegionBreak; the others own theirs.
  auto bail = [&](MiRegionData* first_data) {
    for (size_t i = 1; i < info.size(); ++i)
      miRegionUninit(&info[i].region);
    region->data = first_data;
    return miRegionBreak(region);
  };
  info.reserve(4);
  info.push_back(RegionInfo{*region, 0, 0});
  info[0].region.extents = boxes[0];
  info[0].region.data->num_rects = 1;

  for (int64_t i = 1; i < count; ++i) {
    const MiBox box = boxes[i];
    bool placed = false;
    for (RegionInfo& target : info) {
      MiRegion* target_region = &target.region;
      MiBox* last = boxesOf(target_region->data) + target_region->data->num_rects - 1;
      if (box.y1 == last->y1 && box.y2 == last->y2) {
        // The same band: merge with the last box or follow it.
        if (box.x1 <= last->x2) {
          if (box.x1 < last->x2)
            *overlap = true;
          last->x2 = std::max(last->x2, box.x2);
        } else {
          if (!reserve(target_region, 1))
            return bail(info[0].region.data);
          *topOf(target_region) = box;
          ++target_region->data->num_rects;
        }
        placed = true;
        break;
      }
      if (box.y1 >= last->y2) {
        // A new band below the last one.
        target_region->extents.x2 = std::max(target_region->extents.x2, last->x2);
        target_region->extents.x1 = std::min(target_region->extents.x1, box.x1);
        // Joins the two finished bands before a third one starts, as coalesce expects the later
        // band to end the list.
        target.previous_band = coalesce(target_region, target.previous_band, target.current_band);
        target.current_band = target_region->data->num_rects;
        if (!reserve(target_region, 1))
          return bail(info[0].region.data);
        *topOf(target_region) = box;
        ++target_region->data->num_rects;
        placed = true;
        break;
      }
    }
    if (placed)
      continue;

    // It overlaps the last band of every region: it starts a region of its own.
    info.push_back(RegionInfo{MiRegion{box, nullptr}, 0, 0});
    // An even share of the boxes still to come: with 10 boxes, i = 4 and 2 regions, (6 + 2) / 2 =
    // 4. miRectAlloc adds room for the box already in the extents.
    const int64_t expected =
        (count - i + static_cast<int64_t>(info.size())) / static_cast<int64_t>(info.size());
    if (!miRectAlloc(&info.back().region, std::max<int64_t>(expected, 1)))
      return bail(info[0].region.data);
  }

  // Closes each region: its last band was not followed by another, so its edges and its merge are
  // still due.
  for (RegionInfo& target : info) {
    MiRegion* target_region = &target.region;
    const MiBox* last = boxesOf(target_region->data) + target_region->data->num_rects - 1;
    target_region->extents.y2 = last->y2;
    target_region->extents.x2 = std::max(target_region->extents.x2, last->x2);
    coalesce(target_region, target.previous_band, target.current_band);
    if (target_region->data->num_rects == 1) {
      freeData(target_region);
      target_region->data = nullptr;
    }
  }

  bool ok = true;
  size_t remaining = info.size();
  while (remaining > 1) {
    const size_t half = remaining / 2;
    // With an odd count the first region sits out: 5 regions join 3 into 1 and 4 into 2, then 2
    // into 1, then 1 into 0.
    for (size_t j = remaining & 1; j < half + (remaining & 1); ++j) {
      MiRegion* into = &info[j].region;
      MiRegion* from = &info[j + half].region;
      const MiBox extents = {std::min(into->extents.x1, from->extents.x1),
                             std::min(into->extents.y1, from->extents.y1),
                             std::max(into->extents.x2, from->extents.x2),
                             std::max(into->extents.y2, from->extents.y2)};
      // A failure does not stop the loop, because the remaining regions still have to be released;
      // the broken state passes on through the later unions.
      if (!regionOperation(into, into, from, unionOverlap, true, true, overlap))
        ok = false;
      if (!isBroken(into))
        into->extents = extents;
      miRegionUninit(from);
    }
    remaining -= half;
  }

  *region = info[0].region;
  return ok;
}

// Builds a region from rectangles, cutting right and bottom edges at the largest coordinate and
// dropping boxes left empty. With kMiYXBanded the order is taken on the caller's word; any other
// ordering runs the full validation.
MiRegion* miRectsToRegion(int count, const MiRectangle* rects, int ordering) {
  auto toBox = [](const MiRectangle& rect) {
    return makeBox(rect.x, rect.y, std::min(rect.x + rect.width, kMiMaxCoordinate),
                   std::min(rect.y + rect.height, kMiMaxCoordinate));
  };
  auto isEmptyBox = [](const MiBox& box) { return box.x1 >= box.x2 || box.y1 >= box.y2; };

  if (count <= 0)
    return miRegionCreate(nullptr, 0);
  if (count == 1) {
    const MiBox box = toBox(rects[0]);
    return miRegionCreate(isEmptyBox(box) ? nullptr : &box, 0);
  }

  MiRegion* region = miRegionCreate(nullptr, count);
  if (isBroken(region))
    return region;
  MiBox* out = boxesOf(region->data);
  for (int i = 0; i < count; ++i) {
    const MiBox box = toBox(rects[i]);
    if (!isEmptyBox(box))
      *out++ = box;
  }

  region->data->num_rects = out - boxesOf(region->data);
  if (region->data->num_rects == 0) {
    freeData(region);
    region->data = &kMiEmptyData;
    region->extents = kMiEmptyBox;
  } else if (region->data->num_rects == 1) {
    region->extents = *boxesOf(region->data);
    freeData(region);
    region->data = nullptr;
  } else if (ordering == kMiYXBanded) {
    miSetExtents(region);
  } else {
    // Empty extents make miRegionValidate sort instead of returning early.
    region->extents.x1 = region->extents.x2 = 0;
    bool overlap = false;
    miRegionValidate(region, &overlap);
  }
  return region;
}

void miTranslateRegion(MiRegion* region, int dx, int dy) {
  const int64_t x1 = int64_t{region->extents.x1} + dx;
  const int64_t y1 = int64_t{region->extents.y1} + dy;
  const int64_t x2 = int64_t{region->extents.x2} + dx;
  const int64_t y2 = int64_t{region->extents.y2} + dy;

  if (x1 >= kMiMinCoordinate && y1 >= kMiMinCoordinate && x2 <= kMiMaxCoordinate &&
      y2 <= kMiMaxCoordinate) {
    region->extents = makeBox(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                              static_cast<int>(y2));
    // The boxes lie within the extents, so once those fit no box needs a check.
    if (region->data) {
      MiBox* box = boxesOf(region->data);
      for (int64_t i = region->data->num_rects; i > 0; --i, ++box) {
        box->x1 = static_cast<int16_t>(box->x1 + dx);
        box->y1 = static_cast<int16_t>(box->y1 + dy);
        box->x2 = static_cast<int16_t>(box->x2 + dx);
        box->y2 = static_cast<int16_t>(box->y2 + dy);
      }
    }
    return;
  }

  if (x2 <= kMiMinCoordinate || y2 <= kMiMinCoordinate || x1 >= kMiMaxCoordinate ||
      y1 >= kMiMaxCoordinate) {
    miRegionEmpty(region);
    return;
  }

  auto clip = [](int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, kMiMinCoordinate, kMiMaxCoordinate));
  };
  region->extents = makeBox(clip(x1), clip(y1), clip(x2), clip(y2));
  if (!region->data)
    return;

  // Compacts in place: out never gets ahead of box, so a box is read before its slot is reused.
  MiBox* out = boxesOf(region->data);
  const MiBox* box = out;
  for (int64_t i = region->data->num_rects; i > 0; --i, ++box) {
    const MiBox moved = makeBox(clip(int64_t{box->x1} + dx), clip(int64_t{box->y1} + dy),
                                clip(int64_t{box->x2} + dx), clip(int64_t{box->y2} + dy));
    if (moved.x1 < moved.x2 && moved.y1 < moved.y2)
      *out++ = moved;
  }
  region->data->num_rects = out - boxesOf(region->data);
  if (region->data->num_rects == 0) {
    miRegionEmpty(region);
  } else if (region->data->num_rects == 1) {
    region->extents = *boxesOf(region->data);
    freeData(region);
    region->data = nullptr;
  } else {
    miSetExtents(region);
  }
}

// Tells whether the rectangle lies inside, outside or partly inside the region, stopping once both
// covered and uncovered area have been seen.
int miRectIn(const MiRegion* region, const MiBox* rect) {
  const int64_t count = miRegionNumRects(region);
  if (count == 0 || !extentsOverlap(region->extents, *rect))
    return kMiRegionOut;
  if (count == 1)
    return subsumes(region->extents, *rect) ? kMiRegionIn : kMiRegionPart;

  bool part_out = false;
  bool part_in = false;
  // (x, y) walks the rectangle's area that is not yet known to be covered.
  int x = rect->x1;
  int y = rect->y1;
  const MiBox* box = boxesOf(region->data);
  const MiBox* end = box + count;
  for (; box != end; ++box) {
    if (box->y2 <= y)
      continue;
    if (box->y1 > y) {
      part_out = true;
      if (part_in || box->y1 >= rect->y2)
        break;
      y = box->y1;
    }
    if (box->x2 <= x)
      continue;
    if (box->x1 > x) {
      part_out = true;
      if (part_in)
        break;
    }
    if (box->x1 < rect->x2) {
      part_in = true;
      if (part_out)
        break;
    }
    if (box->x2 >= rect->x2) {
      // The box reaches the right edge, so these rows are settled and the walk goes on below them.
      // For a rectangle on rows 0 .. 10 and full-width boxes on rows 0 .. 5 and 5 .. 10, y becomes
      // 5, then 10, and the answer is inside.
      y = box->y2;
      if (y >= rect->y2)
        break;
      x = rect->x1;
    } else {
      part_out = true;
      break;
    }
  }
  if (!part_in)
    return kMiRegionOut;
  // y short of the bottom edge means the region ended before the rectangle did.
  return part_out || y < rect->y2 ? kMiRegionPart : kMiRegionIn;
}

// Stores the box that covers the point, and only when it returns true.
bool miPointInRegion(const MiRegion* region, int x, int y, MiBox* box) {
  const int64_t count = miRegionNumRects(region);
  const MiBox& extents = region->extents;
  if (count == 0 || !(x >= extents.x1 && x < extents.x2 && y >= extents.y1 && y < extents.y2))
    return false;
  if (count == 1) {
    *box = extents;
    return true;
  }
  const MiBox* candidate = boxesOf(region->data);
  const MiBox* end = candidate + count;
  for (; candidate != end; ++candidate) {
    if (y >= candidate->y2)
      continue;
    // The sort order rules out the rest: the point lies above the next band or left of the next
    // box in its own band.
    if (y < candidate->y1 || x < candidate->x1)
      return false;
    if (x >= candidate->x2)
      continue;
    *box = *candidate;
    return true;
  }
  return false;
}

// Compares box by box, which works because banded regions that cover the same pixels have the same
// list. Empty regions can differ in their extents alone, so Region::equals settles them first.
bool miRegionsEqual(const MiRegion* first, const MiRegion* second) {
  const MiBox& a = first->extents;
  const MiBox& b = second->extents;
  if (a.x1 != b.x1 || a.y1 != b.y1 || a.x2 != b.x2 || a.y2 != b.y2)
    return false;
  const int64_t count = miRegionNumRects(first);
  if (count != miRegionNumRects(second))
    return false;
  const MiBox* r1 = miRegionRects(first);
  const MiBox* r2 = miRegionRects(second);
  for (int64_t i = 0; i < count; ++i) {
    if (r1[i].x1 != r2[i].x1 || r1[i].y1 != r2[i].y1 || r1[i].x2 != r2[i].x2 ||
        r1[i].y2 != r2[i].y2) {
      return false;
    }
  }
  return true;
}

// Checks the full normal form: extents that fit tightly, no empty box, a single box with null
// data, bands in order and no two touching bands with equal spans.
bool miValidRegion(const MiRegion* region) {
  const MiBox& extents = region->extents;
  if (extents.x1 > extents.x2 || extents.y1 > extents.y2)
    return false;
  const int64_t count = miRegionNumRects(region);
  if (count == 0) {
    return extents.x1 == extents.x2 && extents.y1 == extents.y2 &&
           (region->data->size || region->data == &kMiEmptyData || region->data == &kMiBrokenData);
  }
  if (count == 1)
    return !region->data && extents.x1 < extents.x2 && extents.y1 < extents.y2;

  const MiBox* boxes = boxesOf(region->data);
  // Whether the band at |lower| (ending at |end|) repeats the touching band at |upper| above it.
  auto repeatsBand = [boxes](int64_t upper, int64_t lower, int64_t end) {
    if (upper < 0 || lower - upper != end - lower || boxes[upper].y2 != boxes[lower].y1)
      return false;
    for (int64_t k = 0; k < end - lower; ++k) {
      if (boxes[upper + k].x1 != boxes[lower + k].x1 || boxes[upper + k].x2 != boxes[lower + k].x2)
        return false;
    }
    return true;
  };

  MiBox bounds = boxes[0];
  int64_t previous_band = -1;
  int64_t band = 0;
  for (int64_t i = 0; i < count; ++i) {
    const MiBox& box = boxes[i];
    if (box.x1 >= box.x2 || box.y1 >= box.y2)
      return false;
    bounds.x1 = std::min(bounds.x1, box.x1);
    bounds.y1 = std::min(bounds.y1, box.y1);
    bounds.x2 = std::max(bounds.x2, box.x2);
    bounds.y2 = std::max(bounds.y2, box.y2);
    if (i == 0)
      continue;
    const MiBox& before = boxes[i - 1];
    if (box.y1 == before.y1) {
      // The same band: same rows, strictly to the right without touching.
      if (box.y2 != before.y2 || box.x1 <= before.x2)
        return false;
      continue;
    }
    // A new band, below the previous one; the band that just ended must not repeat its neighbour.
    if (box.y1 < before.y2 || repeatsBand(previous_band, band, i))
      return false;
    previous_band = band;
    band = i;
  }
  // The loop tests a band when the next one starts, so the last band is left for here.
  if (repeatsBand(previous_band, band, count))
    return false;
  return bounds.x1 == extents.x1 && bounds.y1 == extents.y1 && bounds.x2 == extents.x2 &&
         bounds.y2 == extents.y2;
}

bool miRegionNotEmpty(const MiRegion* region) {
  return !isEmpty(region);
}

bool miRegionBroken(const MiRegion* region) {
  return isBroken(region);
}

void miRegionEmpty(MiRegion* region) {
  freeData(region);
  setEmptyExtents(region);
  region->data = &kMiEmptyData;
}

const MiBox* miRegionExtents(const MiRegion* region) {
  return &region->extents;
}

void miRegionReset(MiRegion* region, const MiBox* box) {
  freeData(region);
  region->extents = *box;
  region->data = nullptr;
}

// Cuts horizontal spans to the region and returns how many pieces it wrote. A span yields up to
// one piece per box of its band, so count times miFindMaxBand entries are enough for the output
// arrays. Unsorted input is reordered by row in the caller's own arrays when the region has
// several boxes.
int miClipSpans(const MiRegion* region,
                MiPoint* points,
                int* widths,
                int count,
                MiPoint* out_points,
                int* out_widths,
                bool sorted) {
  if (count <= 0)
    return 0;
  int produced = 0;
  auto emit = [&](int x1, int x2, int y) {
    if (x1 >= x2)
      return;
    out_points[produced] = MiPoint{static_cast<int16_t>(x1), static_cast<int16_t>(y)};
    out_widths[produced] = x2 - x1;
    ++produced;
  };

  if (!region->data) {
    const MiBox& clip = region->extents;
    for (int i = 0; i < count; ++i) {
      const int y = points[i].y;
      if (y < clip.y1 || y >= clip.y2)
        continue;
      const int64_t end = int64_t{points[i].x} + widths[i];
      emit(std::max<int>(points[i].x, clip.x1), static_cast<int>(std::min<int64_t>(end, clip.x2)),
           y);
    }
    return produced;
  }

  const int64_t num_rects = region->data->num_rects;
  if (num_rects == 0)
    return 0;

  if (!sorted && count > 1) {
    std::vector<int> order(static_cast<size_t>(count));
    // Sorting indices keeps each point with its width; the stable sort leaves spans of one row in
    // their given order.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [points](int a, int b) { return points[a].y < points[b].y; });
    std::vector<MiPoint> sorted_points(order.size());
    std::vector<int> sorted_widths(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      sorted_points[i] = points[order[i]];
      sorted_widths[i] = widths[order[i]];
    }
    std::copy(sorted_points.begin(), sorted_points.end(), points);
    std::copy(sorted_widths.begin(), sorted_widths.end(), widths);
  }

  const MiBox* band = boxesOf(region->data);
  const MiBox* last = band + num_rects;
  for (int i = 0; i < count; ++i) {
    const int y = points[i].y;
    // Spans come in y order, so bands above this one are never needed again.
    while (band != last && band->y2 <= y)
      ++band;
    // Past the last band: the later spans lie no higher, so they miss too.
    if (band == last)
      break;
    if (y < band->y1)
      continue;
    const int x = points[i].x;
    const int64_t end = int64_t{x} + widths[i];
    for (const MiBox* box = band; box != last && box->y1 == band->y1; ++box) {
      if (box->x1 >= end)
        break;
      // With boxes 0 .. 10 and 20 .. 30, a span at 5 of width 20 gives the pieces 5 .. 10 and 20
      // .. 25.
      emit(std::max<int>(x, box->x1), static_cast<int>(std::min<int64_t>(end, box->x2)), y);
    }
  }
  return produced;
}

// Returns the largest number of boxes in one band. A change of top edge closes the running count,
// and the last band is compared after the loop.
int64_t miFindMaxBand(const MiRegion* region) {
  const int64_t count = miRegionNumRects(region);
  if (count == 0)
    return 0;
  const MiBox* box = miRegionRects(region);
  int64_t best = 0;
  int64_t current = 0;
  int16_t band_top = box->y1;
  for (int64_t i = 0; i < count; ++i, ++box) {
    if (box->y1 != band_top) {
      best = std::max(best, current);
      current = 0;
      band_top = box->y1;
    }
    ++current;
  }
  return std::max(best, current);
}

}  // namespace base
