#include "base/ipc/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "base/ipc/shared_memory_factory_proxy.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util_icu.h"

namespace base {

namespace {

constexpr char16_t kNamePrefix[] = u"/trevalin_wvn_shm_";

// Names are tried in turn until one is free; a taken name is never reused.
constexpr int kMaxCreateAttempts = 10;

// Segments are private to the user that creates them.
constexpr mode_t kPermissions = 0600;

int32_t initialId() {
  uint32_t seed = 0;
  bool seeded = false;
  int descriptor = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0) {
    seeded = ::read(descriptor, &seed, sizeof(seed)) == static_cast<ssize_t>(sizeof(seed));
    ::close(descriptor);
  }
  if (!seeded)
    seed = std::random_device()();

  std::mt19937 engine(seed);
  return static_cast<int32_t>(engine() & 0x7fffffffu);
}

// The one state that threads share; seeded once, on first use.
int32_t nextId() {
  static std::atomic<int32_t> counter(initialId());
  return counter.fetch_add(1);
}

std::string segmentName(int id) {
  std::u16string name = kNamePrefix + numberToString16(id);
  std::string result;
  utf16ToUtf8(name, &result);
  return result;
}

int openFlags(SharedMemoryBase::Mode mode) {
  return mode == SharedMemoryBase::READ_WRITE ? O_RDWR : O_RDONLY;
}

int protection(SharedMemoryBase::Mode mode) {
  return mode == SharedMemoryBase::READ_WRITE ? (PROT_READ | PROT_WRITE) : PROT_READ;
}

// The size of the segment behind |descriptor|, false with errno set.
bool segmentSize(int descriptor, size_t* size) {
  struct stat info;
  if (::fstat(descriptor, &info) != 0)
    return false;
  if (info.st_size < 0 ||
      static_cast<uint64_t>(info.st_size) > std::numeric_limits<size_t>::max()) {
    errno = EOVERFLOW;
    return false;
  }
  *size = static_cast<size_t>(info.st_size);
  return true;
}

int reserveMemory(int descriptor, size_t size) {
  return ::posix_fallocate(descriptor, 0, static_cast<off_t>(size));
}

SharedMemory::ReserveFunction g_reserve_function = reserveMemory;

void removeName(const std::string& name) {
  if (::shm_unlink(name.c_str()) != 0 && errno != ENOENT)
    PLOG(LS_WARNING) << "shm_unlink failed";
}

}  // namespace

SharedMemory::SharedMemory(int id,
                           void* data,
                           size_t size,
                           ScopedPlatformHandle&& descriptor,
                           local_shared_ptr<SharedMemoryFactoryProxy> proxy)
    : SharedMemory(id, data, size, size, std::move(descriptor), std::move(proxy)) {
  if (mapped_size_ != 0)
    return;
  // An opened segment: it was mapped whole.
  if (!segmentSize(descriptor_.get(), &mapped_size_))
    PLOG(LS_WARNING) << "fstat failed";
}

SharedMemory::SharedMemory(int id,
                           void* data,
                           size_t size,
                           size_t mapped_size,
                           ScopedPlatformHandle&& descriptor,
                           local_shared_ptr<SharedMemoryFactoryProxy> proxy)
    : proxy_(std::move(proxy)),
      descriptor_(std::move(descriptor)),
      size_(size),
      data_(data),
      id_(id),
      mapped_size_(mapped_size) {
  if (proxy_)
    proxy_->onSharedMemoryCreate(id_, static_cast<size_t>(size_));
}

SharedMemory::~SharedMemory() {
  if (proxy_)
    proxy_->onSharedMemoryDestroy(id_);

  if (data_ && mapped_size_ != 0 && ::munmap(data_, mapped_size_) != 0)
    PLOG(LS_WARNING) << "munmap failed";

  removeName(segmentName(id_));
  descriptor_.reset();
  proxy_.reset();
}

// static
std::unique_ptr<SharedMemory>
SharedMemory::create(Mode mode, size_t size, local_shared_ptr<SharedMemoryFactoryProxy> proxy) {
  ScopedPlatformHandle descriptor;
  int id = 0;
  std::string name;

  // Exclusive creation: a segment that already exists under the name (stale, or planted by
  // someone else) is never taken over; the next id is tried instead.
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    id = nextId();
    name = segmentName(id);
    descriptor.reset(::shm_open(name.c_str(), O_CREAT | O_EXCL | openFlags(mode), kPermissions));
    if (descriptor.isValid())
      break;
    PLOG(LS_WARNING) << "shm_open failed";
  }

  if (!descriptor.isValid()) {
    LOG(LS_ERROR) << "Failed to create shared memory";
    return nullptr;
  }

  bool resized;
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EFBIG;
    resized = false;
  } else {
    resized = ::ftruncate(descriptor.get(), static_cast<off_t>(size)) == 0;
  }
  if (!resized) {
    // A segment of the wrong size must not be mapped or filled.
    PLOG(LS_WARNING) << "ftruncate failed";
    descriptor.reset();
    removeName(name);
    return nullptr;
  }

  // A new segment is already zero. Its pages are reserved now: touching a page that the machine
  // cannot back later would stop the process (SIGBUS) instead of failing here.
  if (size != 0) {
    const int error = g_reserve_function(descriptor.get(), size);
    if (error != 0) {
      errno = error;
      PLOG(LS_WARNING) << "posix_fallocate failed";
      descriptor.reset();
      removeName(name);
      return nullptr;
    }
  }

  void* data = ::mmap(nullptr, size, protection(mode), MAP_SHARED, descriptor.get(), 0);
  if (data == MAP_FAILED) {
    PLOG(LS_WARNING) << "mmap failed";
    descriptor.reset();
    removeName(name);
    return nullptr;
  }

  return std::unique_ptr<SharedMemory>(
      new SharedMemory(id, data, size, size, std::move(descriptor), std::move(proxy)));
}

// static
void SharedMemory::setReserveFunctionForTesting(ReserveFunction function) {
  g_reserve_function = function ? function : reserveMemory;
}

// static
std::unique_ptr<SharedMemory> SharedMemory::open(Mode mode,
                                                 int id,
                                                 local_shared_ptr<SharedMemoryFactoryProxy> proxy) {
  std::string name = segmentName(id);

  ScopedPlatformHandle descriptor(::shm_open(name.c_str(), openFlags(mode), 0));
  if (!descriptor.isValid()) {
    PLOG(LS_WARNING) << "shm_open failed";
    return nullptr;
  }

  size_t size = 0;
  if (!segmentSize(descriptor.get(), &size)) {
    PLOG(LS_WARNING) << "Unable to get shared memory size";
    return nullptr;
  }

  void* data = ::mmap(nullptr, size, protection(mode), MAP_SHARED, descriptor.get(), 0);
  if (data == MAP_FAILED) {
    PLOG(LS_WARNING) << "mmap failed";
    return nullptr;
  }

  return std::unique_ptr<SharedMemory>(
      new SharedMemory(id, data, 0, size, std::move(descriptor), std::move(proxy)));
}

}  // namespace base
