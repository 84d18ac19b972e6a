/*
 * Runs SharedMemoryFrame on a real SharedMemoryFactory, and looks at both the frame and the file
 * behind its segment. A delegate records the factory's reports as text, which the tests compare
 * with the segments they made and dropped. The fixture sends warnings and errors to stderr, where
 * two tests capture them, and restores the real reservation function afterwards.
 */
#include "base/desktop/shared_memory_frame.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ipc/shared_memory.h"
#include "base/ipc/shared_memory_factory.h"
#include "base/logging.h"

namespace base {
namespace {

// On Linux a POSIX shared memory object shows up as a file in /dev/shm, so its mode, size and
// removal can be checked from outside.
std::filesystem::path segmentFile(int id) {
  return "/dev/shm/trevalin_wvn_shm_" + std::to_string(id);
}

// Keeps the reports in the order they arrive, in the form "create <id> <size>" or "destroy <id>".
class RecordingDelegate : public SharedMemoryFactory::Delegate {
 public:
  void onSharedMemoryCreate(int id, size_t size) override {
    events.push_back("create " + std::to_string(id) + " " + std::to_string(size));
  }
  void onSharedMemoryDestroy(int id) override { events.push_back("destroy " + std::to_string(id)); }

  std::vector<std::string> events;
};

class SharedMemoryFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    LoggingSettings settings;
    settings.destination = LOG_TO_STDERR;
    settings.min_log_level = LOG_WARNING;
    initLogging(settings);
  }
  void TearDown() override {
    // The replacement is set through a static function and would outlast the fixture, even when a
    // test stops early at an ASSERT.
    SharedMemory::setReserveFunctionForTesting(nullptr);
    shutdownLogging();
  }

  // Must stay declared before factory_, which is given its address and is destroyed first.
  RecordingDelegate delegate_;
  SharedMemoryFactory factory_{&delegate_};
};

TEST_F(SharedMemoryFrameTest, CreateReportsAPrivateZeroedSegment) {
  std::unique_ptr<SharedMemoryFrame> frame =
      SharedMemoryFrame::create(Size(16, 8), PixelFormat::ARGB(), &factory_);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->sharedMemory(), nullptr);
  const int id = frame->sharedMemory()->id();
  // The expected size counts 256 more pixels in each direction than the frame has: 4 * 272 * 264
  // is 287232 bytes.
  const uint64_t size = 4 * (16 + 256) * (8 + 256);

  EXPECT_EQ(delegate_.events,
            std::vector<std::string>{"create " + std::to_string(id) + " " + std::to_string(size)});
  // 16 pixels of 4 bytes: the extra room in the segment does not widen the rows.
  EXPECT_EQ(frame->stride(), 64);
  EXPECT_EQ(frame->size(), Size(16, 8));
  EXPECT_EQ(frame->format(), PixelFormat::ARGB());
  EXPECT_EQ(frame->frameData(), frame->sharedMemory()->data());
  EXPECT_TRUE(std::all_of(frame->frameData(), frame->frameData() + size,
                          [](uint8_t byte) { return byte == 0; }));

  struct stat info = {};
  ASSERT_EQ(::stat(segmentFile(id).c_str(), &info), 0);
  // Only the owner may read and write. The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<uint64_t>(info.st_size), size);

  frame.reset();
  EXPECT_EQ(delegate_.events.back(), "destroy " + std::to_string(id));
  EXPECT_FALSE(std::filesystem::exists(segmentFile(id)));
}

// A segment that the machine cannot back is refused when it is made, not when a pixel is
// written; the frame is then not made and the delegate hears nothing.
TEST_F(SharedMemoryFrameTest, CreateFailsWhenTheMemoryCannotBeReserved) {
  // Static, so that the lambda can write to it without a capture. It is reset on the next line
  // because a static keeps its value if the test is repeated.
  static size_t requested;
  requested = 0;
  SharedMemory::setReserveFunctionForTesting([](int, size_t size) {
    requested = size;
    return ENOSPC;
  });

  testing::internal::CaptureStderr();
  std::unique_ptr<SharedMemoryFrame> frame =
      SharedMemoryFrame::create(Size(1920, 1080), PixelFormat::ARGB(), &factory_);
  const std::string output = testing::internal::GetCapturedStderr();

  EXPECT_EQ(frame, nullptr);
  // 4 * (1920 + 256) * (1080 + 256) is 11628544, so the whole segment was to be reserved and not
  // just the visible pixels.
  EXPECT_EQ(requested, 11628544u);
  EXPECT_NE(output.find("posix_fallocate failed: "), std::string::npos) << output;
  EXPECT_NE(output.find("SharedMemoryFactory::create failed for size: 11628544"), std::string::npos)
      << output;
  EXPECT_TRUE(delegate_.events.empty());

  // The real reservation is back and works.
  SharedMemory::setReserveFunctionForTesting(nullptr);
  EXPECT_NE(SharedMemoryFrame::create(Size(2, 2), PixelFormat::ARGB(), &factory_), nullptr);
}

TEST_F(SharedMemoryFrameTest, OpenSharesThePixelsReadOnly) {
  std::unique_ptr<SharedMemoryFrame> frame =
      SharedMemoryFrame::create(Size(4, 4), PixelFormat::ARGB(), &factory_);
  ASSERT_NE(frame, nullptr);
  const int id = frame->sharedMemory()->id();
  // Writes a single 4-byte pixel away from the origin, so the reader finds it only if its stride
  // agrees.
  std::memcpy(frame->frameDataAtPos(1, 1), "\x11\x22\x33\xff", 4);

  std::unique_ptr<SharedMemoryFrame> reader =
      SharedMemoryFrame::open(Size(4, 4), PixelFormat::ARGB(), id, &factory_);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->sharedMemory()->id(), id);
  EXPECT_EQ(std::memcmp(reader->frameDataAtPos(1, 1), "\x11\x22\x33\xff", 4), 0);
  reader.reset();

  testing::internal::CaptureStderr();
  // The reader is already gone, so this drops the last frame on the segment, and its id can no
  // longer be opened.
  frame.reset();
  EXPECT_EQ(SharedMemoryFrame::open(Size(4, 4), PixelFormat::ARGB(), id, &factory_), nullptr);
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("SharedMemoryFactory::open failed for id: " + std::to_string(id)),
            std::string::npos)
      << output;
}

TEST_F(SharedMemoryFrameTest, AttachOwnsTheSegment) {
  std::unique_ptr<SharedMemory> segment = factory_.create(Frame::calcMemorySize(Size(3, 3), 2));
  ASSERT_NE(segment, nullptr);
  // The id and data pointer are saved now because segment is null after the move into attach.
  const int id = segment->id();
  void* data = segment->data();

  std::unique_ptr<SharedMemoryFrame> frame =
      SharedMemoryFrame::attach(Size(3, 3), PixelFormat::RGB565(), std::move(segment));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->frameData(), data);
  // RGB565 takes 2 bytes per pixel, so 3 pixels make 6 bytes.
  EXPECT_EQ(frame->stride(), 6);
  EXPECT_EQ(SharedMemoryFrame::attach(Size(3, 3), PixelFormat::RGB565(), nullptr), nullptr);

  frame.reset();
  EXPECT_EQ(delegate_.events.back(), "destroy " + std::to_string(id));
}

}  // namespace
}  // namespace base
