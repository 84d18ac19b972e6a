/*
 * Plays the listening end of a Unix domain socket for a client under test. The constructor binds
 * and listens, accept() has to succeed before data can flow, and closeConnection() makes room for
 * another accept(). Both sockets are non-blocking: reads and writes try the system call first and
 * go to waitFor() only when it cannot proceed. Each method fixes its deadline on entry, so a
 * transfer in many small pieces does not get a new time-out per piece. Frames are a thin layer
 * over writeRaw() and readExactly().
 */
#include "tests/support/desktop_app_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// readFrame() checks this bound before it allocates the payload buffer, so a garbled prefix such
// as 0xFFFFFFFF does not ask for 4 GiB.
constexpr uint32_t kMaxFrameLength = 16 * 1024 * 1024;

// Reads errno, so call it before another system call, such as close(), can overwrite the value.
std::runtime_error systemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

std::string ipcSocketPath(std::string_view channel_id) {
  return "/tmp/trevalin_wvn." + std::string(channel_id);
}

// The counter separates ids within a process, the pid separates processes that run together, and
// the random number, drawn once per process, separates runs that get the same pid. Pid 1234, first
// call and random number 3456789 give "t1234_1_456789", 14 characters; a length of 20 adds six
// 'x'.
std::string uniqueChannelId(size_t length) {
  static std::atomic<unsigned> counter{0};
  static const unsigned run = std::random_device()();
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal + a temporary string.
  std::string id = "t";
  id += std::to_string(::getpid());
  id += '_';
  id += std::to_string(++counter);
  id += '_';
  id += std::to_string(run % 1000000);
  // A length below the id's own size leaves the id whole, since cutting it could make two ids
  // equal.
  if (length > id.size())
    id.append(length - id.size(), 'x');
  return id;
}

// The prefix is written as given and need not match the payload, so a test can send a wrong
// length: 5 with "ab" gives six bytes that announce five and carry two.
std::vector<uint8_t> ipcFrameWithLength(uint32_t length, std::string_view payload) {
  std::vector<uint8_t> frame(sizeof(length) + payload.size());
  std::memcpy(frame.data(), &length, sizeof(length));
  std::memcpy(frame.data() + sizeof(length), payload.data(), payload.size());
  return frame;
}

std::vector<uint8_t> ipcFrame(std::string_view payload) {
  return ipcFrameWithLength(static_cast<uint32_t>(payload.size()), payload);
}

DesktopAppStandIn::DesktopAppStandIn(std::string channel_id)
    : channel_id_(std::move(channel_id)), path_(ipcSocketPath(channel_id_)) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The comparison keeps one byte free for the terminating null, which the zeroed address already
  // holds: with Linux's 108-byte sun_path the longest path is 107.
  if (path_.size() >= sizeof(address.sun_path))
    throw std::runtime_error("socket path too long for this system: " + path_);
  std::memcpy(address.sun_path, path_.data(), path_.size());

  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ == -1)
    throw systemFailure("socket");
  ::unlink(path_.c_str());
  // bind() creates the socket file and fails if the path exists, hence the unlink() just before.
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 4) != 0) {
    // Captured before close() can change errno. The listener is closed here because the destructor
    // does not run for an object whose constructor throws.
    const std::runtime_error failure = systemFailure("bind or listen on " + path_);
    ::close(listener_);
    throw failure;
  }
}

DesktopAppStandIn::~DesktopAppStandIn() {
  closeConnection();
  ::close(listener_);
  ::unlink(path_.c_str());
}

std::u16string DesktopAppStandIn::channelId16() const {
  // Test ids are ASCII.
  return std::u16string(channel_id_.begin(), channel_id_.end());
}

// Computes the remaining time anew on each turn, so an interrupted poll() does not restart the
// time-out. True also covers a hang-up or socket error; the caller's next system call then reports
// it.
bool DesktopAppStandIn::waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so less than a millisecond left counts as timed out. It also keeps
    // negative values from poll(), which would wait without limit.
    if (remaining.count() <= 0)
      return false;
    pollfd entry = {fd, events, 0};
    const int result = ::poll(&entry, 1, static_cast<int>(remaining.count()));
    if (result > 0)
      return true;
    if (result < 0 && errno != EINTR)
      return false;
  }
}

bool DesktopAppStandIn::accept(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // With a connection already held the loop is skipped and the result is true; a second client
  // stays in the queue until closeConnection().
  while (connection_ == -1) {
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection_ != -1)
      return true;
    if (errno != EAGAIN && errno != EINTR)
      return false;
    if (!waitFor(listener_, POLLIN, deadline))
      return false;
  }
  return true;
}

bool DesktopAppStandIn::writeRaw(const void* data, size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed client into an EPIPE error; otherwise SIGPIPE would
    // by default end the test process.
    const ssize_t written = ::send(connection_, bytes, size, MSG_NOSIGNAL);
    if (written > 0) {
      bytes += written;
      size -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    // Reached when the send buffer is full: wait for room, then go on from the first unsent byte.
    if (!waitFor(connection_, POLLOUT, deadline))
      return false;
  }
  return true;
}

bool DesktopAppStandIn::writeFrame(std::string_view payload, std::chrono::milliseconds timeout) {
  return writeRaw(ipcFrame(payload), timeout);
}

std::optional<std::vector<uint8_t>> DesktopAppStandIn::readExactly(
    size_t size,
    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<uint8_t> data(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t received = ::recv(connection_, data.data() + done, size - done, 0);
    if (received > 0) {
      done += static_cast<size_t>(received);
      continue;
    }
    // The client closed before all bytes came; the part already read is dropped with the buffer.
    if (received == 0)
      return std::nullopt;
    if (errno != EAGAIN && errno != EINTR)
      return std::nullopt;
    if (!waitFor(connection_, POLLIN, deadline))
      return std::nullopt;
  }
  return data;
}

std::optional<std::string> DesktopAppStandIn::readFrame(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::optional<std::vector<uint8_t>> prefix = readExactly(sizeof(uint32_t), timeout);
  if (!prefix)
    return std::nullopt;
  uint32_t length = 0;
  std::memcpy(&length, prefix->data(), sizeof(length));
  if (length == 0 || length > kMaxFrameLength)
    return std::nullopt;
  // Prefix and payload share one time-out: if the prefix took 4 s of 30, the payload gets 26.
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  std::optional<std::vector<uint8_t>> payload = readExactly(length, std::max(remaining, 1ms));
  if (!payload)
    return std::nullopt;
  return std::string(payload->begin(), payload->end());
}

bool DesktopAppStandIn::waitForEndOfStream(std::chrono::milliseconds timeout, size_t* unread) {
  const auto deadline = Clock::now() + timeout;
  uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t received = ::recv(connection_, buffer, sizeof(buffer), 0);
    if (received == 0)
      return true;
    if (received > 0) {
      // Adds to the caller's value without clearing it, so set it to zero first. It is also
      // updated when the wait ends in false.
      if (unread)
        *unread += static_cast<size_t>(received);
      continue;
    }
    // A reset is the end too: the client closed with unread data of ours.
    if (errno == ECONNRESET)
      return true;
    if (errno != EAGAIN && errno != EINTR)
      return false;
    if (!waitFor(connection_, POLLIN, deadline))
      return false;
  }
}

bool DesktopAppStandIn::waitUntilConsumed(std::chrono::milliseconds timeout) {
  // The kernel tells how much of what we wrote the client has not read yet, but cannot wake us
  // when that reaches zero: look again every millisecond until the deadline.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int unread = 0;
    if (::ioctl(connection_, SIOCOUTQ, &unread) != 0)
      return false;
    if (unread == 0)
      return true;
    // Checked after the query, so even a zero time-out looks once.
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(1ms);
  }
}

void DesktopAppStandIn::closeConnection() {
  if (connection_ == -1)
    return;
  ::close(connection_);
  // Marks the slot as free, which makes a repeated call harmless and lets accept() take the next
  // client.
  connection_ = -1;
}

}  // namespace test_support
