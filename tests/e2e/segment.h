#ifndef TESTS_E2E_SEGMENT_H_
#define TESTS_E2E_SEGMENT_H_

#include <cstddef>
#include <cstdint>

namespace e2e {

// One shared-memory segment of the client, mapped read-only as the application maps it.
class Segment {
 public:
  explicit Segment(int id);
  ~Segment();
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  bool ok() const { return data_ != nullptr; }
  int error() const { return error_; }
  size_t size() const { return size_; }
  unsigned mode() const { return mode_; }
  // The RGB of pixel (x, y) of a frame of |stride| bytes a row; the alpha byte is left out.
  uint32_t rgb(int x, int y, int stride) const;

 private:
  int fd_ = -1;
  int error_ = 0;
  size_t size_ = 0;
  unsigned mode_ = 0;
  const uint8_t* data_ = nullptr;
};

}  // namespace e2e

#endif  // TESTS_E2E_SEGMENT_H_
