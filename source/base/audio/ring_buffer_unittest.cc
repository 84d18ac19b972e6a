/*
 * Exercises the ring buffer on storage owned by the caller: which element counts initialization
 * accepts, how writes and reads are clipped to the room or data present, how a transfer across the
 * end of the storage is split, and whether order survives one writer and one reader on separate
 * threads. Each ring is initialized over a vector that has to stay alive and unresized while the
 * ring is used. Counts passed and returned are in elements; their byte size is given once, at
 * initialization.
 */
#include "base/audio/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(RingBufferTest, ElementCountMustBeAPowerOfTwo) {
  const struct {
    int32_t count;
    int32_t result;
  } cases[] = {{4096, 0}, {1, 0}, {2, 0}, {3000, -1}, {4095, -1}, {0, -1}, {-4, -1}};
  for (const auto& c : cases) {
    RingBuffer ring;
    // Counts 0 and -4 still get one element, so the pointer is real and a negative count is never
    // converted into a huge vector size.
    std::vector<int16_t> storage(c.count > 0 ? c.count : 1);
    EXPECT_EQ(initializeRingBuffer(&ring, 2, c.count, storage.data()), c.result) << c.count;
  }
}

TEST(RingBufferTest, WriteTakesOnlyTheFreeElements) {
  std::vector<int16_t> storage(4096);
  RingBuffer ring;
  ASSERT_EQ(initializeRingBuffer(&ring, 2, 4096, storage.data()), 0);
  const std::vector<int16_t> fill(4000, 1);
  ASSERT_EQ(writeRingBuffer(&ring, fill.data(), 4000), 4000);
  EXPECT_EQ(getRingBufferWriteAvailable(&ring), 96);

  const std::vector<int16_t> block(960, 2);
  // 4096 - 4000 leaves 96 free, so just the first 96 of the 960 elements go in. The caller has to
  // offer the rest again.
  EXPECT_EQ(writeRingBuffer(&ring, block.data(), 960), 96);
  EXPECT_EQ(getRingBufferReadAvailable(&ring), 4096);
  EXPECT_EQ(getRingBufferWriteAvailable(&ring), 0);
  EXPECT_EQ(writeRingBuffer(&ring, block.data(), 960), 0);

  std::vector<int16_t> out(5000, -1);
  EXPECT_EQ(readRingBuffer(&ring, out.data(), 5000), 4096);
  EXPECT_EQ(out[3999], 1);
  EXPECT_EQ(out[4000], 2);
  EXPECT_EQ(out[4095], 2);
  // The -1 filled in beforehand shows that a read leaves the output beyond the returned count
  // alone.
  EXPECT_EQ(out[4096], -1);
  EXPECT_EQ(readRingBuffer(&ring, out.data(), 1), 0);
}

TEST(RingBufferTest, WrappingWriteIsSplitAndReadsBackInOrder) {
  std::vector<int32_t> storage(8);
  RingBuffer ring;
  ASSERT_EQ(initializeRingBuffer(&ring, 4, 8, storage.data()), 0);
  const std::vector<int32_t> first = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(writeRingBuffer(&ring, first.data(), 6), 6);
  std::vector<int32_t> out(8);
  // One element, the 6 in slot 5, stays unread, so the next write starts at slot 6 while the ring
  // isn't empty.
  ASSERT_EQ(readRingBuffer(&ring, out.data(), 5), 5);

  // Write slot 6: two regions, 2 elements at the end and 3 at the start.
  void* data1;
  void* data2;
  int32_t size1;
  int32_t size2;
  EXPECT_EQ(getRingBufferWriteRegions(&ring, 5, &data1, &size1, &data2, &size2), 5);
  EXPECT_EQ(data1, storage.data() + 6);
  EXPECT_EQ(size1, 2);
  EXPECT_EQ(data2, storage.data());
  EXPECT_EQ(size2, 3);

  const std::vector<int32_t> second = {7, 8, 9, 10, 11};
  ASSERT_EQ(writeRingBuffer(&ring, second.data(), 5), 5);
  // 7 and 8 fill slots 6 and 7, then 9, 10 and 11 go to slots 0 to 2.
  EXPECT_EQ(storage[0], 9);
  EXPECT_EQ(storage[7], 8);
  ASSERT_EQ(readRingBuffer(&ring, out.data(), 8), 6);
  EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 6),
            (std::vector<int32_t>{6, 7, 8, 9, 10, 11}));

  // The indices run modulo twice the count; after the wrap the ring is empty again.
  EXPECT_EQ(ring.write_index.load(), 11);
  // 6 + 5 were written and 5 + 6 read. 11 is below 16, so neither index has been reduced, and
  // equal indices mean empty.
  EXPECT_EQ(ring.read_index.load(), 11);
  EXPECT_EQ(getRingBufferReadAvailable(&ring), 0);
  flushRingBuffer(&ring);
  EXPECT_EQ(getRingBufferWriteAvailable(&ring), 8);
}

TEST(RingBufferTest, MillionBlocksCrossTwoThreadsInOrder) {
  constexpr int32_t kBlocks = 1000000;
  constexpr int32_t kBlockSize = 4;
  std::vector<uint32_t> storage(256);
  RingBuffer ring;
  ASSERT_EQ(initializeRingBuffer(&ring, sizeof(uint32_t), 256, storage.data()), 0);

  std::thread producer([&] {
    uint32_t block[kBlockSize];
    for (int32_t i = 0; i < kBlocks; ++i) {
      for (int32_t j = 0; j < kBlockSize; ++j)
        block[j] = static_cast<uint32_t>(i * kBlockSize + j);
      int32_t done = 0;
      // A nearly full ring may take only part of a block, so the rest is retried from where the
      // last write stopped.
      while (done < kBlockSize) {
        const int32_t written = writeRingBuffer(&ring, block + done, kBlockSize - done);
        done += written;
        if (written == 0)
          std::this_thread::yield();
      }
    }
  });

  uint32_t expected = 0;
  uint32_t mismatches = 0;
  uint32_t chunk[64];
  while (expected < static_cast<uint32_t>(kBlocks * kBlockSize)) {
    const int32_t read = readRingBuffer(&ring, chunk, 64);
    if (read == 0) {
      std::this_thread::yield();
      continue;
    }
    for (int32_t i = 0; i < read; ++i) {
      if (chunk[i] != expected)
        ++mismatches;
      ++expected;
    }
  }
  producer.join();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(getRingBufferReadAvailable(&ring), 0);
}

}  // namespace
}  // namespace base
