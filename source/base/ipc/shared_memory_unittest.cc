/*
 * Checks the life of shared-memory segments against what the system shows: files under /dev/shm,
 * this process's own memory map and the warnings captured from stderr. Ids come from a counter
 * shared by the whole process, so a test that must know an id in advance takes it from nextId()
 * and creates nothing else before the call under test. Planted segments occupy chosen names to
 * force collisions. A recording delegate keeps the factory's notices as text, so that their order,
 * number and sizes are compared in one step.
 */
#include "base/ipc/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ipc/shared_memory_factory.h"
#include "base/ipc/shared_memory_factory_proxy.h"
#include "base/logging.h"

namespace base {
namespace {

// Ids wrap around like the process-wide counter.
int idAfter(int id, int steps) {
  // The addition is done unsigned because signed overflow is undefined. For example, one step
  // after 2147483647 gives 2147483648 as unsigned, which converts to -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(id) + static_cast<uint32_t>(steps));
}

std::string segmentName(int id) {
  return "/trevalin_wvn_shm_" + std::to_string(id);
}

std::filesystem::path segmentFile(int id) {
  return "/dev/shm" + segmentName(id);
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character after the last match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Whether this process still maps the segment's file, removed or not.
bool isMapped(int id) {
  const std::string path = segmentFile(id).string();
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // In a line of the maps file the path is the last field and the fields before it hold no
    // slash, so the first slash starts the path. Anonymous mappings have none and are skipped.
    size_t at = line.find('/');
    if (at == std::string::npos)
      continue;
    std::string file = line.substr(at);
    // The kernel appends " (deleted)" once the name is unlinked while the mapping stays. Comparing
    // the whole path keeps id 1 from matching the segment of id 12.
    if (file == path || file == path + " (deleted)")
      return true;
  }
  return false;
}

// A segment that someone else made under a name the client may pick next.
class PlantedSegment {
 public:
  PlantedSegment(int id, const std::string& content) : name_(segmentName(id)) {
    // O_EXCL makes this fail if the name exists already, which leaves the object invalid. The mode
    // given here is reduced by the process's umask, so fchmod() then sets exactly 0644, the value
    // that mode() is compared with later.
    int descriptor = ::shm_open(name_.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
    valid_ = descriptor >= 0;
    if (!valid_)
      return;
    ::fchmod(descriptor, 0644);
    // A short write counts as a failure, since the tests compare the full content afterwards.
    valid_ =
        ::write(descriptor, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(descriptor);
  }
  ~PlantedSegment() {
    if (!name_.empty())
      ::shm_unlink(name_.c_str());
  }

  PlantedSegment(const PlantedSegment&) = delete;
  PlantedSegment& operator=(const PlantedSegment&) = delete;

  bool isValid() const { return valid_; }

  // What is in it now.
  std::string content() const {
    // Opened again by name on each call, so a segment that was removed in the meantime reads as
    // empty text and fails the comparison with what was planted.
    int descriptor = ::shm_open(name_.c_str(), O_RDONLY, 0);
    if (descriptor < 0)
      return {};
    std::string result(4096, '\0');
    ssize_t size = ::read(descriptor, result.data(), result.size());
    ::close(descriptor);
    // Cuts the buffer to what was read; a failed read gives -1 and so an empty result. Content
    // beyond 4096 bytes would not be returned.
    result.resize(size < 0 ? 0 : static_cast<size_t>(size));
    return result;
  }

  mode_t mode() const {
    // Zeroed first, so that a failed stat() yields mode 0, which no test expects. The mask removes
    // the file type bits and keeps the permissions.
    struct stat info = {};
    ::stat(("/dev/shm" + name_).c_str(), &info);
    return info.st_mode & 0777;
  }

 private:
  std::string name_;
  bool valid_ = false;
};

// Stores notices in order of arrival as text such as "create 7 4096" and "destroy 7". Tests
// declare it before the factory, so that it outlives the factory that points to it.
class RecordingDelegate : public SharedMemoryFactory::Delegate {
 public:
  void onSharedMemoryCreate(int id, size_t size) override {
    events.push_back("create " + std::to_string(id) + " " + std::to_string(size));
  }
  void onSharedMemoryDestroy(int id) override { events.push_back("destroy " + std::to_string(id)); }

  std::vector<std::string> events;
};

class SharedMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The settings may pick up a level from the environment, so both fields are set explicitly.
    // Tests that search stderr for a warning need this destination and this level.
    LoggingSettings settings;
    settings.destination = LOG_TO_STDERR;
    settings.min_log_level = LOG_WARNING;
    initLogging(settings);
  }
  void TearDown() override { shutdownLogging(); }

  // The id that the next creation will try first: the counter is process-wide, and only this test
  // creates segments in its process.
  static int nextId() {
    // The probe's segment is released on return, but its id stays used up: a probe with id 41
    // means that the next creation starts at 42. It gets no proxy, so no delegate hears of it.
    std::unique_ptr<SharedMemory> probe = SharedMemory::create(SharedMemory::READ_WRITE, 1, {});
    EXPECT_NE(probe, nullptr);
    // A failed probe has already marked the test as failed; 0 merely lets it go on.
    return probe ? idAfter(probe->id(), 1) : 0;
  }
};

TEST_F(SharedMemoryTest, CreateMakesAPrivateZeroFilledSegment) {
  constexpr size_t kSize = 64 * 1024;
  std::unique_ptr<SharedMemory> memory = SharedMemory::create(SharedMemory::READ_WRITE, kSize, {});
  ASSERT_NE(memory, nullptr);
  // Copied because the name and the mapping are looked up again after the object is gone.
  const int id = memory->id();

  const auto* bytes = static_cast<const uint8_t*>(memory->data());
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::count(bytes, bytes + kSize, 0), static_cast<std::ptrdiff_t>(kSize));

  struct stat info = {};
  // Asks through the descriptor, not the name, so the mode and size belong to the segment this
  // object really holds.
  ASSERT_EQ(::fstat(memory->handle(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<size_t>(info.st_size), kSize);
  EXPECT_TRUE(std::filesystem::exists(segmentFile(id)));
  EXPECT_EQ(std::filesystem::file_size(segmentFile(id)), kSize);
  EXPECT_TRUE(isMapped(id));

  memory.reset();
  // Destruction must both unlink the name and unmap the memory; a segment without a name would
  // live on for as long as it stays mapped.
  EXPECT_FALSE(std::filesystem::exists(segmentFile(id)));
  EXPECT_FALSE(isMapped(id));
}

TEST_F(SharedMemoryTest, SuccessiveCreationsTakeConsecutiveIds) {
  std::unique_ptr<SharedMemory> first = SharedMemory::create(SharedMemory::READ_WRITE, 16, {});
  std::unique_ptr<SharedMemory> second = SharedMemory::create(SharedMemory::READ_WRITE, 16, {});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // No other creation may come between the two, or the ids would no longer be neighbours.
  EXPECT_EQ(second->id(), idAfter(first->id(), 1));
  EXPECT_TRUE(std::filesystem::exists(segmentFile(first->id())));
  EXPECT_TRUE(std::filesystem::exists(segmentFile(second->id())));
}

TEST_F(SharedMemoryTest, SecondMappingSeesTheSameBytes) {
  constexpr size_t kSize = 8192;
  std::unique_ptr<SharedMemory> writer = SharedMemory::create(SharedMemory::READ_WRITE, kSize, {});
  ASSERT_NE(writer, nullptr);
  // The pattern i * 7 is cut to a byte, so index 37 holds 259 - 256 = 3. As 7 is odd, every byte
  // value occurs once in each run of 256.
  auto* written = static_cast<uint8_t*>(writer->data());
  for (size_t i = 0; i < kSize; ++i)
    written[i] = static_cast<uint8_t>(i * 7);

  std::unique_ptr<SharedMemory> reader =
      SharedMemory::open(SharedMemory::READ_ONLY, writer->id(), {});
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->id(), writer->id());
  // Different addresses show that the reader has a mapping of its own, so that equal bytes prove
  // shared memory and not a shared pointer.
  EXPECT_NE(reader->data(), writer->data());
  EXPECT_EQ(std::memcmp(reader->data(), written, kSize), 0);

  // Later writes show through the other mapping too.
  std::memcpy(written + 100, "frame", 5);
  EXPECT_EQ(std::memcmp(static_cast<const char*>(reader->data()) + 100, "frame", 5), 0);

  // An opened segment removes the name when it ends; the creator then finds it gone, silently.
  testing::internal::CaptureStderr();
  const int id = writer->id();
  reader.reset();
  EXPECT_FALSE(std::filesystem::exists(segmentFile(id)));
  writer.reset();
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(output.find("shm_unlink failed"), std::string::npos) << output;
  EXPECT_FALSE(isMapped(id));
}

TEST_F(SharedMemoryTest, OpenOfAMissingSegmentFails) {
  // The counter has not handed out this id yet, so no segment of this process bears the name.
  const int id = nextId();
  testing::internal::CaptureStderr();
  EXPECT_EQ(SharedMemory::open(SharedMemory::READ_ONLY, id, {}), nullptr);
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("shm_open failed: "), std::string::npos) << output;
}

// A name that is already taken, whoever made it, is never reused: the next id is tried.
TEST_F(SharedMemoryTest, CreationSkipsPlantedSegments) {
  // If this is 50, then 50 and 51 are planted: the creation fails on both, logs one warning for
  // each and succeeds with 52.
  const int id = nextId();
  PlantedSegment first(id, "planted one");
  PlantedSegment second(idAfter(id, 1), "planted two");
  ASSERT_TRUE(first.isValid());
  ASSERT_TRUE(second.isValid());

  testing::internal::CaptureStderr();
  std::unique_ptr<SharedMemory> memory = SharedMemory::create(SharedMemory::READ_WRITE, 4096, {});
  std::string output = testing::internal::GetCapturedStderr();

  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->id(), idAfter(id, 2));
  EXPECT_EQ(countOf(output, "shm_open failed: "), 2u) << output;

  // The planted segments are untouched: not resized, not zeroed, mode kept.
  EXPECT_EQ(first.content(), "planted one");
  EXPECT_EQ(second.content(), "planted two");
  EXPECT_EQ(first.mode(), 0644u);
  struct stat info = {};
  ASSERT_EQ(::fstat(memory->handle(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Ours goes away with the object; the planted ones stay.
  memory.reset();
  EXPECT_EQ(first.content(), "planted one");
  EXPECT_FALSE(std::filesystem::exists(segmentFile(idAfter(id, 2))));
}

TEST_F(SharedMemoryTest, CreationGivesUpAfterTenTakenNames) {
  // Declared ahead of the factory and of every segment, since objects end in reverse order and the
  // delegate must be the last to go.
  RecordingDelegate delegate;
  SharedMemoryFactory factory(&delegate);
  const int id = nextId();
  // Held by pointer because a PlantedSegment can be neither copied nor moved, while the vector
  // moves its elements when it grows.
  std::vector<std::unique_ptr<PlantedSegment>> planted;
  for (int i = 0; i < 10; ++i) {
    planted.push_back(std::make_unique<PlantedSegment>(idAfter(id, i), "taken"));
    ASSERT_TRUE(planted.back()->isValid());
  }

  testing::internal::CaptureStderr();
  // All ten names from id to id + 9 are taken. With id 50 the attempts run from 50 to 59 and then
  // stop, which gives the ten warnings counted below.
  EXPECT_EQ(factory.create(4096), nullptr);
  std::string output = testing::internal::GetCapturedStderr();

  EXPECT_EQ(countOf(output, "shm_open failed: "), 10u) << output;
  EXPECT_NE(output.find("Failed to create shared memory"), std::string::npos) << output;
  EXPECT_TRUE(delegate.events.empty());
  for (const auto& segment : planted)
    EXPECT_EQ(segment->content(), "taken");

  // The next creation goes on from the eleventh id.
  std::unique_ptr<SharedMemory> memory = factory.create(16);
  ASSERT_NE(memory, nullptr);
  // Failed attempts use up their ids: after 50 to 59 were refused, the next creation gets 60 at
  // its first try.
  EXPECT_EQ(memory->id(), idAfter(id, 10));
}

// A segment that cannot be sized or mapped is released at once: no name is left behind and no
// delegate hears of it.
TEST_F(SharedMemoryTest, FailedCreationLeavesNothing) {
  struct Case {
    const char* name;
    SharedMemory::Mode mode;
    size_t size;
    const char* warning;
  };
  // Each row fails at a different point: mmap() refuses a length of zero, the largest size_t
  // exceeds what a file offset can hold, and ftruncate() needs a descriptor that is open for
  // writing.
  const Case cases[] = {
      {"empty segment", SharedMemory::READ_WRITE, 0, "mmap failed: "},
      {"size beyond a file's range", SharedMemory::READ_WRITE, std::numeric_limits<size_t>::max(),
       "ftruncate failed: "},
      {"read-only segment cannot be sized", SharedMemory::READ_ONLY, 4096, "ftruncate failed: "},
  };

  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    RecordingDelegate delegate;
    SharedMemoryFactory factory(&delegate);
    // Taken anew for each row, because the creation in the row before has used up an id.
    const int id = nextId();

    // The factory's own create() fixes the mode to READ_WRITE, so the test calls
    // SharedMemory::create() directly, with a proxy attached to the same factory. Any notice would
    // still reach the delegate.
    auto proxy = make_local_shared<SharedMemoryFactoryProxy>(&factory);
    testing::internal::CaptureStderr();
    std::unique_ptr<SharedMemory> memory =
        SharedMemory::create(test_case.mode, test_case.size, proxy);
    std::string output = testing::internal::GetCapturedStderr();

    EXPECT_EQ(memory, nullptr);
    EXPECT_NE(output.find(test_case.warning), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(segmentFile(id)));
    EXPECT_TRUE(delegate.events.empty());
  }
}

// A segment whose memory the machine cannot back is refused when it is made, instead of stopping
// the process when a page is first touched; its name goes with it.
TEST_F(SharedMemoryTest, CreationFailsWhenTheMemoryCannotBeReserved) {
  RecordingDelegate delegate;
  SharedMemoryFactory factory(&delegate);
  const int id = nextId();
  // Static, so that the lambda can write to it without a capture; only a lambda without captures
  // converts to a plain function pointer.
  static size_t requested;
  // A static keeps its value when the test is repeated in the same process, so it is cleared at
  // each start.
  requested = 0;
  SharedMemory::setReserveFunctionForTesting([](int, size_t size) {
    requested = size;
    // The error is returned, not left in errno, as posix_fallocate() does it.
    return ENOMEM;
  });

  testing::internal::CaptureStderr();
  std::unique_ptr<SharedMemory> memory = factory.create(64 * 1024);
  std::string output = testing::internal::GetCapturedStderr();
  // Taken out as soon as the creation is over, so that the failing function does not reach later
  // creations in this process.
  SharedMemory::setReserveFunctionForTesting(nullptr);

  EXPECT_EQ(memory, nullptr);
  EXPECT_EQ(requested, 64u * 1024);
  EXPECT_NE(output.find("posix_fallocate failed: "), std::string::npos) << output;
  EXPECT_FALSE(std::filesystem::exists(segmentFile(id)));
  EXPECT_TRUE(delegate.events.empty());
}

// The segment is unmapped by the length that was mapped, whatever size it has by then.
TEST_F(SharedMemoryTest, UnmapsWhatWasMappedAfterTheSegmentShrank) {
  std::unique_ptr<SharedMemory> memory =
      SharedMemory::create(SharedMemory::READ_WRITE, 16 * 4096, {});
  ASSERT_NE(memory, nullptr);
  const int id = memory->id();
  // The file now has size 0 while 65536 bytes stay mapped. An unmap by the current file size would
  // pass 0 to munmap(), which refuses it and leaves the mapping. The test must not touch the bytes
  // from here on: access beyond the end of the file raises SIGBUS.
  ASSERT_EQ(::ftruncate(memory->handle(), 0), 0);
  ASSERT_TRUE(isMapped(id));

  memory.reset();
  EXPECT_FALSE(isMapped(id));
  EXPECT_FALSE(std::filesystem::exists(segmentFile(id)));
}

TEST_F(SharedMemoryTest, FactoryReportsEachSegmentOnce) {
  RecordingDelegate delegate;
  SharedMemoryFactory factory(&delegate);

  std::unique_ptr<SharedMemory> created = factory.create(1000);
  ASSERT_NE(created, nullptr);
  const std::string id = std::to_string(created->id());
  // Fills the whole segment, so that the check of index 999 below covers the last requested byte.
  std::memset(created->data(), 0x5a, 1000);

  std::unique_ptr<SharedMemory> opened = factory.open(created->id());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(static_cast<const uint8_t*>(opened->data())[999], 0x5a);

  opened.reset();
  created.reset();
  // The creator reports its 1000 bytes and the opener reports 0. Each object sends its own destroy
  // notice, so two objects on one segment give two of them with the same id.
  EXPECT_EQ(delegate.events,
            (std::vector<std::string>{"create " + id + " 1000", "create " + id + " 0",
                                      "destroy " + id, "destroy " + id}));
}

// Segments may outlive their factory; they are then released silently.
TEST_F(SharedMemoryTest, SegmentOutlivesItsFactory) {
  RecordingDelegate delegate;
  auto factory = std::make_unique<SharedMemoryFactory>(&delegate);
  std::unique_ptr<SharedMemory> memory = factory->create(4096);
  ASSERT_NE(memory, nullptr);
  const int id = memory->id();

  // The order is the point of the test: the factory detaches its proxy first, so the segment's end
  // finds no one to tell and only the creation stays recorded.
  factory.reset();
  memory.reset();

  EXPECT_EQ(delegate.events, (std::vector<std::string>{"create " + std::to_string(id) + " 4096"}));
  EXPECT_FALSE(isMapped(id));
  EXPECT_FALSE(std::filesystem::exists(segmentFile(id)));
}

TEST_F(SharedMemoryTest, ConstructorTakesOverAMappingAndReports) {
  RecordingDelegate delegate;
  SharedMemoryFactory factory(&delegate);
  std::unique_ptr<SharedMemory> created = factory.create(4096);
  ASSERT_NE(created, nullptr);
  const int id = created->id();

  // The proxy as segments see it: attached while the factory lives.
  local_shared_ptr<SharedMemoryFactoryProxy> proxy =
      make_local_shared<SharedMemoryFactoryProxy>(&factory);
  // A second, read-only descriptor and mapping of the same segment, made by hand as the input for
  // the constructor under test.
  int descriptor = ::shm_open(segmentName(id).c_str(), O_RDONLY, 0);
  ASSERT_GE(descriptor, 0);
  void* data = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, descriptor, 0);
  ASSERT_NE(data, MAP_FAILED);
  {
    // The descriptor now belongs to the handle object, which closes it, so the test must not close
    // it as well.
    SharedMemory adopted(id, data, 0, SharedMemoryBase::ScopedPlatformHandle(descriptor), proxy);
    EXPECT_EQ(adopted.handle(), descriptor);
    EXPECT_EQ(adopted.data(), data);
    // Detaches only the proxy made in this test. The factory's own proxy, which the first segment
    // uses, stays attached.
    proxy->dettach();
  }
  // Detached before the end: only the creation was reported.
  const std::string text = std::to_string(id);
  // The first segment is still alive here; its destroy notice arrives when the test ends, after
  // this comparison.
  EXPECT_EQ(delegate.events,
            (std::vector<std::string>{"create " + text + " 4096", "create " + text + " 0"}));
}

}  // namespace
}  // namespace base
