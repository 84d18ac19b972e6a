#ifndef DEMO_SHARED_SEGMENT_H_
#define DEMO_SHARED_SEGMENT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace demo {

// One frame buffer that the client announced: the named shared-memory segment
// "/trevalin_wvn_shm_<id>", mapped read-only as the desktop application maps it.
class SharedSegment {
 public:
  // Nothing when the segment cannot be opened or mapped, or its size is not |announced_size|;
  // |*error| then says why.
  static std::unique_ptr<SharedSegment> open(int id, uint64_t announced_size, std::string* error);
  ~SharedSegment();

  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  SharedSegment(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* const data_;
  const size_t size_;
};

}  // namespace demo

#endif  // DEMO_SHARED_SEGMENT_H_
