// Region operations from a list of rectangles: unions, intersections, subtractions and
// translations of two regions, each step from the input. Small coordinates are followed on a
// bitmap, which the region must match exactly; coordinates of any 32-bit value only have to
// leave a well-formed region (non-empty boxes in rows, none overlapping).

#include <cstdint>
#include <vector>

#include "base/desktop/rect.h"
#include "base/desktop/region.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_reader.h"

namespace {

// The pixels -kOrigin .. kSide - kOrigin - 1 in each direction. Small rectangles lie within
// -16 .. 82 and at most 16 translations of up to 4 move them, so they never leave it.
constexpr int kSide = 256;
constexpr int kOrigin = 96;
constexpr int kMaxSteps = 16;

// Whether the bitmaps follow the regions: only with small coordinates.
bool g_follow = false;

class Bitmap {
 public:
  Bitmap() : words_(kSide * kWordsPerRow, 0) {}

  explicit Bitmap(const base::Region& region) : Bitmap() {
    for (base::Region::Iterator it(region); !it.isAtEnd(); it.advance())
      fill(it.rect(), true);
  }

  // Adds |rect| or removes it.
  void fill(const base::Rect& rect, bool value) {
    if (!g_follow)
      return;
    for (int y = rect.top(); y < rect.bottom(); ++y) {
      for (int x = rect.left(); x < rect.right(); ++x)
        set(x + kOrigin, y + kOrigin, value);
    }
  }

  void keepOnly(const Bitmap& other) {
    for (size_t i = 0; i < words_.size(); ++i)
      words_[i] &= other.words_[i];
  }
  void add(const Bitmap& other) {
    for (size_t i = 0; i < words_.size(); ++i)
      words_[i] |= other.words_[i];
  }
  void remove(const Bitmap& other) {
    for (size_t i = 0; i < words_.size(); ++i)
      words_[i] &= ~other.words_[i];
  }
  void translate(int dx, int dy) {
    if (!g_follow)
      return;
    Bitmap moved;
    for (int y = 0; y < kSide; ++y) {
      for (int word = 0; word < kWordsPerRow; ++word) {
        for (uint64_t bits = words_[y * kWordsPerRow + word]; bits != 0; bits &= bits - 1) {
          const int x = word * 64 + __builtin_ctzll(bits);
          moved.set(x + dx, y + dy, true);
        }
      }
    }
    words_.swap(moved.words_);
  }

  bool operator==(const Bitmap& other) const { return words_ == other.words_; }

 private:
  static constexpr int kWordsPerRow = kSide / 64;

  void set(int x, int y, bool value) {
    FUZZ_CHECK(x >= 0 && x < kSide && y >= 0 && y < kSide);
    uint64_t& word = words_[y * kWordsPerRow + x / 64];
    const uint64_t bit = uint64_t{1} << (x % 64);
    word = value ? (word | bit) : (word & ~bit);
  }

  std::vector<uint64_t> words_;
};

// A region keeps non-empty boxes, sorted by rows and then left to right, that never overlap.
void checkWellFormed(const base::Region& region) {
  std::vector<base::Rect> boxes;
  for (base::Region::Iterator it(region); !it.isAtEnd(); it.advance()) {
    const base::Rect rect = it.rect();
    FUZZ_CHECK(!rect.isEmpty());
    if (!boxes.empty()) {
      const base::Rect& previous = boxes.back();
      FUZZ_CHECK(previous.top() < rect.top() ||
                 (previous.top() == rect.top() && previous.right() <= rect.left()));
    }
    boxes.push_back(rect);
  }
  FUZZ_CHECK(region.isEmpty() == boxes.empty());
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      base::Rect common = boxes[i];
      common.intersectWith(boxes[j]);
      FUZZ_CHECK(common.isEmpty());
    }
  }
}

base::Rect takeRect(fuzz::RecordReader* reader, bool small) {
  if (small) {
    const int32_t x = static_cast<int32_t>(reader->takeByte() % 64) - 16;
    const int32_t y = static_cast<int32_t>(reader->takeByte() % 64) - 16;
    // Sizes of -4 .. 35: empty and inverted rectangles too.
    const int32_t width = static_cast<int32_t>(reader->takeByte() % 40) - 4;
    const int32_t height = static_cast<int32_t>(reader->takeByte() % 40) - 4;
    return base::Rect::makeLTRB(x, y, x + width, y + height);
  }
  const int32_t left = static_cast<int32_t>(reader->takeU32());
  const int32_t top = static_cast<int32_t>(reader->takeU32());
  const int32_t right = static_cast<int32_t>(reader->takeU32());
  const int32_t bottom = static_cast<int32_t>(reader->takeU32());
  return base::Rect::makeLTRB(left, top, right, bottom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordReader reader(data, size);
  const bool small = (reader.takeByte() & 1) == 0;
  g_follow = small;

  // The second operand: a region made from a list of rectangles at once.
  std::vector<base::Rect> list;
  const int count = reader.takeByte() % 16;
  for (int i = 0; i < count; ++i)
    list.push_back(takeRect(&reader, small));
  const base::Region other(list.data(), static_cast<int>(list.size()));
  checkWellFormed(other);
  Bitmap other_bitmap;
  for (const base::Rect& rect : list)
    other_bitmap.fill(rect, true);
  if (small)
    FUZZ_CHECK(Bitmap(other) == other_bitmap);

  base::Region region;
  Bitmap bitmap;
  for (int step = 0; step < kMaxSteps && !reader.empty(); ++step) {
    const uint8_t operation = reader.takeByte() % 10;
    switch (operation) {
      case 0: {
        const base::Rect rect = takeRect(&reader, small);
        region.addRect(rect);
        bitmap.fill(rect, true);
        break;
      }
      case 1: {
        const base::Rect rect = takeRect(&reader, small);
        region.subtract(rect);
        bitmap.fill(rect, false);
        break;
      }
      case 2: {
        const base::Rect rect = takeRect(&reader, small);
        region.intersectWith(rect);
        Bitmap mask;
        mask.fill(rect, true);
        bitmap.keepOnly(mask);
        break;
      }
      case 3:
        region.addRegion(other);
        bitmap.add(other_bitmap);
        break;
      case 4:
        region.subtract(other);
        bitmap.remove(other_bitmap);
        break;
      case 5:
        region.intersectWith(other);
        bitmap.keepOnly(other_bitmap);
        break;
      case 6: {
        // Into a region of its own, from the two operands.
        base::Region result;
        result.intersect(region, other);
        region = result;
        bitmap.keepOnly(other_bitmap);
        break;
      }
      case 7: {
        const int32_t dx = small ? static_cast<int32_t>(reader.takeByte() % 9) - 4
                                 : static_cast<int32_t>(reader.takeU32());
        const int32_t dy = small ? static_cast<int32_t>(reader.takeByte() % 9) - 4
                                 : static_cast<int32_t>(reader.takeU32());
        region.translate(dx, dy);
        bitmap.translate(dx, dy);
        break;
      }
      case 8: {
        const base::Rect rect = takeRect(&reader, small);
        region.setRect(rect);
        bitmap = Bitmap();
        bitmap.fill(rect, true);
        break;
      }
      default: {
        // A copy, moved through another region and back, is the same region.
        base::Region copy(region);
        base::Region moved(std::move(copy));
        FUZZ_CHECK(moved.equals(region));
        moved.swap(region);
        break;
      }
    }
    checkWellFormed(region);
    if (small)
      FUZZ_CHECK(Bitmap(region) == bitmap);
  }
  return 0;
}
