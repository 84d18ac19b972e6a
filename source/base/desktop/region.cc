/*
 * Wraps the box-list region functions in an object that owns its storage. Rectangles enter through
 * toBox(), which narrows them to 16 bits, and most set operations pass the wrapped region as both
 * input and result. Moving and clearing put the shared empty region where storage was given up, so
 * the destructor can release whatever it finds.
 */
#include "base/desktop/region.h"

#include <utility>

namespace base {

namespace {

// The rectangle as a box, or false when it covers nothing before or after truncation.
bool toBox(const Rect& rect, MiBox* box) {
  if (rect.isEmpty())
    return false;
  *box = MiBox{static_cast<int16_t>(rect.left()), static_cast<int16_t>(rect.top()),
               static_cast<int16_t>(rect.right()), static_cast<int16_t>(rect.bottom())};
  // Truncation can collapse or invert a box: 0 .. 65536 becomes 0 .. 0 and is dropped.
  return box->x1 < box->x2 && box->y1 < box->y2;
}

MiRegion emptyRegion() {
  return MiRegion{kMiEmptyBox, &kMiEmptyData};
}

}  // namespace

Region::Iterator::Iterator(const Region& region)
    : boxes_(miRegionRects(&region.rep_)), count_(miRegionNumRects(&region.rep_)) {}

Rect Region::Iterator::rect() const {
  const MiBox& box = boxes_[index_];
  return Rect::makeLTRB(box.x1, box.y1, box.x2, box.y2);
}

Region::Region() : rep_(emptyRegion()) {}

Region::Region(const Rect& rect) : Region() {
  MiBox box;
  if (toBox(rect, &box))
    miRegionReset(&rep_, &box);
}

Region::Region(const Rect* rects, int count) : Region() {
  addRects(rects, count);
}

// Starts empty because miRegionCopy reads the destination's data to decide whether its block can
// be reused or must be freed.
Region::Region(const Region& other) : Region() {
  miRegionCopy(&rep_, &other.rep_);
}

// Takes over the block and leaves the other region empty, so just one of them frees it.
Region::Region(Region&& other) noexcept : rep_(std::exchange(other.rep_, emptyRegion())) {}

Region::~Region() {
  miRegionUninit(&rep_);
}

Region& Region::operator=(const Region& other) {
  miRegionCopy(&rep_, &other.rep_);
  return *this;
}

Region& Region::operator=(Region&& other) noexcept {
  if (this != &other) {
    miRegionUninit(&rep_);
    rep_ = std::exchange(other.rep_, emptyRegion());
  }
  return *this;
}

bool Region::isEmpty() const {
  return !miRegionNotEmpty(&rep_);
}

bool Region::equals(const Region& other) const {
  // Empty regions may carry different leftover extents, which miRegionsEqual would compare, so
  // they are settled here.
  if (isEmpty())
    return other.isEmpty();
  return miRegionsEqual(&rep_, &other.rep_);
}

void Region::clear() {
  miRegionUninit(&rep_);
  // miRegionUninit leaves the freed pointer in place, so it has to be replaced at once.
  rep_ = emptyRegion();
}

void Region::setRect(const Rect& rect) {
  clear();
  addRect(rect);
}

void Region::addRect(const Rect& rect) {
  MiBox box;
  if (!toBox(rect, &box))
    return;
  // A null data pointer means the box sits in the extents, so this temporary owns nothing to
  // release.
  const MiRegion single = {box, nullptr};
  miUnion(&rep_, &rep_, &single);
}

void Region::addRects(const Rect* rects, int count) {
  for (int i = 0; i < count; ++i)
    addRect(rects[i]);
}

void Region::addRegion(const Region& region) {
  miUnion(&rep_, &rep_, &region.rep_);
}

void Region::intersect(const Region& first, const Region& second) {
  miIntersect(&rep_, &first.rep_, &second.rep_);
}

void Region::intersectWith(const Region& region) {
  miIntersect(&rep_, &rep_, &region.rep_);
}

void Region::intersectWith(const Rect& rect) {
  intersectWith(Region(rect));
}

void Region::subtract(const Region& region) {
  miSubtract(&rep_, &rep_, &region.rep_);
}

void Region::subtract(const Rect& rect) {
  subtract(Region(rect));
}

void Region::translate(int32_t dx, int32_t dy) {
  miTranslateRegion(&rep_, dx, dy);
}

void Region::swap(Region& other) {
  std::swap(rep_, other.rep_);
}

}  // namespace base
