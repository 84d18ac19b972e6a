#ifndef BASE_DESKTOP_REGION_H
#define BASE_DESKTOP_REGION_H

#include <cstdint>

#include "base/desktop/rect.h"
#include "base/desktop/region_functions.h"

namespace base {

// A set of pixels as a union of non-overlapping rectangles, on 16-bit coordinates: a rectangle's
// edges are truncated to their low 16 bits, and rectangles that are empty, before or after that,
// add nothing. An operation whose allocation fails leaves the region broken: it reads as empty
// and every later operation on it fails.
class Region {
 public:
  // Walks the boxes in stored order: by rows, then left to right.
  class Iterator {
   public:
    explicit Iterator(const Region& region);

    bool isAtEnd() const { return index_ >= count_; }
    void advance() { ++index_; }
    Rect rect() const;

   private:
    const MiBox* boxes_;
    int64_t count_;
    int64_t index_ = 0;
  };

  Region();
  explicit Region(const Rect& rect);
  Region(const Rect* rects, int count);
  Region(const Region& other);
  Region(Region&& other) noexcept;
  ~Region();

  Region& operator=(const Region& other);
  Region& operator=(Region&& other) noexcept;

  bool isEmpty() const;
  bool equals(const Region& other) const;

  void clear();
  void setRect(const Rect& rect);
  void addRect(const Rect& rect);
  void addRects(const Rect* rects, int count);
  void addRegion(const Region& region);
  // This becomes |first| ∩ |second|.
  void intersect(const Region& first, const Region& second);
  void intersectWith(const Region& region);
  void intersectWith(const Rect& rect);
  void subtract(const Region& region);
  void subtract(const Rect& rect);
  // Coordinates that leave the 16-bit range are clipped to it.
  void translate(int32_t dx, int32_t dy);
  void swap(Region& other);

  const MiRegion* rep() const { return &rep_; }

 private:
  MiRegion rep_;
};

}  // namespace base

#endif  // BASE_DESKTOP_REGION_H
