/*
 * Moves elements between one writer and one reader through caller-owned storage without a lock.
 * Each side asks for the regions it may use, copies, and then advances its own index, which is
 * what hands the slots to the other side. The indices run over twice the element count: the large
 * mask keeps them in that range, and the small mask turns one into a slot.
 */
#include "base/audio/ring_buffer.h"

#include <cstring>

namespace base {

// Every index access is sequentially consistent: a side reads the other side's index only after
// a full barrier, and publishes its own only after its data copy is complete, so the other side
// never sees an index ahead of the data.

int32_t initializeRingBuffer(RingBuffer* ring,
                             int32_t element_size,
                             int32_t element_count,
                             void* data) {
  // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero would
  // pass that test, so it is refused first. The ring is untouched on failure.
  if (element_count <= 0 || (element_count & (element_count - 1)) != 0)
    return -1;
  ring->element_count = element_count;
  ring->buffer = static_cast<char*>(data);
  flushRingBuffer(ring);
  ring->big_mask = 2 * element_count - 1;
  ring->small_mask = element_count - 1;
  ring->element_size = element_size;
  return 0;
}

// The two stores are separate steps. With 8 elements and both indices at 3, a reader between them
// would see (0 - 3) & 15 = 13 elements available, more than the ring holds.
void flushRingBuffer(RingBuffer* ring) {
  ring->write_index.store(0);
  ring->read_index.store(0);
}

int32_t getRingBufferReadAvailable(const RingBuffer* ring) {
  // The mask also corrects a wrapped write index. With 8 elements, write 2 and read 14 give -12 &
  // 15 = 4; write 8 and read 0 give 8, a full ring, while equal indices give 0.
  return (ring->write_index.load() - ring->read_index.load()) & ring->big_mask;
}

int32_t getRingBufferWriteAvailable(const RingBuffer* ring) {
  return ring->element_count - getRingBufferReadAvailable(ring);
}

namespace {

// Splits a span at the end of the storage. With 8 elements, index 14 is slot 6, so a count of 4
// gives 2 elements at slot 6 and 2 at slot 0. The caller must have limited |count| to what is
// available.
int32_t regionsAt(RingBuffer* ring,
                  int32_t index,
                  int32_t count,
                  void** data1,
                  int32_t* size1,
                  void** data2,
                  int32_t* size2) {
  const int32_t slot = index & ring->small_mask;
  // Widened to 64 bits before multiplying, as a byte offset can exceed 32 bits even when the slot
  // does not.
  char* start = ring->buffer + static_cast<int64_t>(slot) * ring->element_size;
  if (slot + count > ring->element_count) {
    const int32_t first = ring->element_count - slot;
    *data1 = start;
    *size1 = first;
    *data2 = ring->buffer;
    *size2 = count - first;
  } else {
    *data1 = start;
    *size1 = count;
    *data2 = nullptr;
    *size2 = 0;
  }
  return count;
}

}  // namespace

int32_t getRingBufferWriteRegions(RingBuffer* ring,
                                  int32_t count,
                                  void** data1,
                                  int32_t* size1,
                                  void** data2,
                                  int32_t* size2) {
  // The reader can only add free space in the meantime, so this figure may be too low by the time
  // it is used but never too high.
  const int32_t available = getRingBufferWriteAvailable(ring);
  if (count > available)
    count = available;
  if (count < 0)
    count = 0;
  return regionsAt(ring, ring->write_index.load(), count, data1, size1, data2, size2);
}

// For the writing thread only: load and store are separate, which works because no other thread
// changes this index. |count| is not checked, so it must not exceed what getRingBufferWriteRegions
// returned.
int32_t advanceRingBufferWriteIndex(RingBuffer* ring, int32_t count) {
  const int32_t index = (ring->write_index.load() + count) & ring->big_mask;
  ring->write_index.store(index);
  return index;
}

int32_t getRingBufferReadRegions(RingBuffer* ring,
                                 int32_t count,
                                 void** data1,
                                 int32_t* size1,
                                 void** data2,
                                 int32_t* size2) {
  const int32_t available = getRingBufferReadAvailable(ring);
  if (count > available)
    count = available;
  if (count < 0)
    count = 0;
  return regionsAt(ring, ring->read_index.load(), count, data1, size1, data2, size2);
}

int32_t advanceRingBufferReadIndex(RingBuffer* ring, int32_t count) {
  const int32_t index = (ring->read_index.load() + count) & ring->big_mask;
  ring->read_index.store(index);
  return index;
}

int32_t writeRingBuffer(RingBuffer* ring, const void* data, int32_t count) {
  void* data1;
  void* data2;
  int32_t size1;
  int32_t size2;
  const int32_t written = getRingBufferWriteRegions(ring, count, &data1, &size1, &data2, &size2);
  const auto* source = static_cast<const char*>(data);
  const int64_t bytes1 = static_cast<int64_t>(size1) * ring->element_size;
  // With nothing to copy, |size1| is 0 and |data1| still points into the storage.
  std::memcpy(data1, source, static_cast<size_t>(bytes1));
  if (size2 > 0)
    std::memcpy(data2, source + bytes1, static_cast<size_t>(size2) * ring->element_size);
  advanceRingBufferWriteIndex(ring, written);
  return written;
}

int32_t readRingBuffer(RingBuffer* ring, void* data, int32_t count) {
  void* data1;
  void* data2;
  int32_t size1;
  int32_t size2;
  const int32_t read = getRingBufferReadRegions(ring, count, &data1, &size1, &data2, &size2);
  auto* target = static_cast<char*>(data);
  const int64_t bytes1 = static_cast<int64_t>(size1) * ring->element_size;
  std::memcpy(target, data1, static_cast<size_t>(bytes1));
  if (size2 > 0)
    std::memcpy(target + bytes1, data2, static_cast<size_t>(size2) * ring->element_size);
  // Must follow the copies: once the index moves, the writer may overwrite these slots.
  advanceRingBufferReadIndex(ring, read);
  return read;
}

}  // namespace base
