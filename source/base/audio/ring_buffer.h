#ifndef BASE_AUDIO_RING_BUFFER_H
#define BASE_AUDIO_RING_BUFFER_H

#include <atomic>
#include <cstdint>

namespace base {

// A lock-free ring buffer for exactly one writing and one reading thread. The indices run modulo
// twice the element count, so that a full buffer differs from an empty one. Counts are in
// elements; the storage belongs to the caller.
struct RingBuffer {
  int32_t element_count = 0;
  std::atomic<int32_t> write_index{0};
  std::atomic<int32_t> read_index{0};
  int32_t big_mask = 0;
  int32_t small_mask = 0;
  int32_t element_size = 0;
  char* buffer = nullptr;
};

// 0, or -1 when |element_count| is not a power of two.
int32_t initializeRingBuffer(RingBuffer* ring,
                             int32_t element_size,
                             int32_t element_count,
                             void* data);
// Only while neither side uses the buffer.
void flushRingBuffer(RingBuffer* ring);

int32_t getRingBufferReadAvailable(const RingBuffer* ring);
int32_t getRingBufferWriteAvailable(const RingBuffer* ring);

// At most |count| elements, as one or two contiguous regions; the second one is empty unless the
// span passes the end of the storage.
int32_t getRingBufferWriteRegions(RingBuffer* ring,
                                  int32_t count,
                                  void** data1,
                                  int32_t* size1,
                                  void** data2,
                                  int32_t* size2);
int32_t advanceRingBufferWriteIndex(RingBuffer* ring, int32_t count);
int32_t getRingBufferReadRegions(RingBuffer* ring,
                                 int32_t count,
                                 void** data1,
                                 int32_t* size1,
                                 void** data2,
                                 int32_t* size2);
int32_t advanceRingBufferReadIndex(RingBuffer* ring, int32_t count);

// Copy min(count, available) elements; the number copied.
int32_t writeRingBuffer(RingBuffer* ring, const void* data, int32_t count);
int32_t readRingBuffer(RingBuffer* ring, void* data, int32_t count);

}  // namespace base

#endif  // BASE_AUDIO_RING_BUFFER_H
