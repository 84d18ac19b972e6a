/*
 * Serves one client over a Unix-domain stream socket, with each protobuf message preceded by its
 * four-byte length in host byte order. accept() has to succeed before send(), because it sets the
 * connection and starts the reader thread. That thread parses messages and passes them to
 * onMessage(), which queues them or applies frame signals to the mapped segments, the current
 * geometry and the update counter. Callers sleep on changed_ until one of these moves or the
 * stream ends. lock_ guards the state shared with the reader, while write_lock_ only keeps
 * outgoing frames whole.
 */
#include "bench/client_program/app_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace client_bench {

namespace {

// Bounds a received length before the payload buffer is resized to it; a larger value ends the
// read loop.
constexpr uint32_t kMaxMessage = 16 * 1024 * 1024;

}  // namespace

AppStandIn::AppStandIn(std::string channel_id)
    : channel_id_(std::move(channel_id)), path_("/tmp/trevalin_wvn." + channel_id_) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Equality is refused too: the path needs one byte left for the terminating NUL, which the
  // zeroed address already supplies.
  if (path_.size() >= sizeof(address.sun_path))
    throw std::runtime_error("socket path too long: " + path_);
  std::memcpy(address.sun_path, path_.data(), path_.size());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(path_.c_str());
  // bind() fails when the path already exists, so a socket file left by an earlier run has to be
  // unlinked first.
  if (listener_ == -1 ||
      ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 1) != 0) {
    throw std::runtime_error("cannot listen on " + path_ + ": " + std::strerror(errno));
  }
}

AppStandIn::~AppStandIn() {
  // Wakes a reader blocked in recv(), without which the join below could wait forever. The
  // descriptor is closed only after the join, so its number cannot be reused while the reader
  // still holds it.
  if (connection_ != -1)
    ::shutdown(connection_, SHUT_RDWR);
  if (reader_.joinable())
    reader_.join();
  if (connection_ != -1)
    ::close(connection_);
  ::close(listener_);
  ::unlink(path_.c_str());
  // No lock is needed here, since the reader, the only thread that changes the map, has been
  // joined.
  for (const auto& [id, segment] : segments_)
    ::munmap(const_cast<uint8_t*>(segment.data), segment.size);
}

bool AppStandIn::accept(std::chrono::milliseconds timeout) {
  pollfd entry = {listener_, POLLIN, 0};
  // A timeout gives 0 and a failure -1; both are reported as no client.
  if (::poll(&entry, 1, static_cast<int>(timeout.count())) != 1)
    return false;
  connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection_ == -1)
    return false;
  // Started only once connection_ is set, because readLoop() uses the descriptor without taking a
  // lock.
  reader_ = std::thread([this] { readLoop(); });
  return true;
}

bool AppStandIn::send(const proto::client::AppIpcMessage& message) {
  const std::string payload = message.SerializeAsString();
  const uint32_t length = static_cast<uint32_t>(payload.size());
  std::string frame(reinterpret_cast<const char*>(&length), sizeof(length));
  frame += payload;
  // Held for the whole frame: a partial write may need several rounds, and another sender's bytes
  // in between would break the framing.
  std::lock_guard lock(write_lock_);
  size_t done = 0;
  while (done < frame.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t written =
        ::send(connection_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    done += static_cast<size_t>(written);
  }
  // Taken while write_lock_ is held, so code that needs both must keep this order. The total
  // includes the prefix: a 10-byte payload counts as 14.
  std::lock_guard counts(lock_);
  sent_ += frame.size();
  return true;
}

// Loops because a stream socket may deliver fewer bytes than asked for. End of stream or an error
// gives false, possibly with part of the buffer already filled.
bool AppStandIn::readExactly(void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t received = ::recv(connection_, bytes, size, 0);
    if (received < 0 && errno == EINTR)
      continue;
    if (received <= 0)
      return false;
    bytes += received;
    size -= static_cast<size_t>(received);
  }
  return true;
}

void AppStandIn::readLoop() {
  std::string payload;
  for (;;) {
    uint32_t length = 0;
    if (!readExactly(&length, sizeof(length)) || length == 0 || length > kMaxMessage)
      break;
    payload.resize(length);
    if (!readExactly(payload.data(), length))
      break;
    proto::client::ClientAgentIpcMessage message;
    // The payload has been consumed in full, so the stream is still aligned and reading can go on
    // with the next length. A message dropped here is not counted in received_.
    if (!message.ParseFromString(payload))
      continue;
    {
      std::lock_guard lock(lock_);
      received_ += sizeof(length) + length;
    }
    onMessage(message);
  }
  std::lock_guard lock(lock_);
  // Set under the lock so that a waiter cannot miss it between testing its condition and going to
  // sleep.
  ended_ = true;
  changed_.notify_all();
}

void AppStandIn::onMessage(const proto::client::ClientAgentIpcMessage& message) {
  std::lock_guard lock(lock_);
  if (!message.desktop_manager().has_frame_signal()) {
    queue_.push_back(message);
    changed_.notify_all();
    return;
  }
  const proto::client::FrameStreamSignal& signal = message.desktop_manager().frame_signal();
  if (signal.has_buffer()) {
    const int id = signal.buffer().id();
    if (signal.buffer().type() == proto::client::SharedFrameBuffer::CREATE) {
      const std::string name = "/trevalin_wvn_shm_" + std::to_string(id);
      const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
      if (fd == -1)
        return;
      struct stat info = {};
      // An empty object is skipped because mmap() refuses a length of zero.
      if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        void* data =
            ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        // The mapping stays valid after the descriptor is closed, so only the address and size are
        // kept.
        if (data != MAP_FAILED)
          segments_[id] = {static_cast<const uint8_t*>(data), static_cast<size_t>(info.st_size)};
      }
      ::close(fd);
      return;
    }
    // Reached for each buffer type other than CREATE: the segment is released, and an unknown id
    // is ignored.
    const auto it = segments_.find(id);
    if (it != segments_.end()) {
      ::munmap(const_cast<uint8_t*>(it->second.data), it->second.size);
      segments_.erase(it);
    }
    return;
  }
  // Only selects the segment and its geometry. No waiter is woken, because the picture counts as
  // new when the update signal arrives.
  if (signal.has_frame()) {
    current_id_ = signal.frame().id();
    width_ = signal.frame().width();
    height_ = signal.frame().height();
    stride_ = signal.frame().stride();
    return;
  }
  ++updates_;
  update_times_.push_back(std::chrono::steady_clock::now());
  changed_.notify_all();
}

std::optional<proto::client::ClientAgentIpcMessage> AppStandIn::next(
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  // The queue is tested again because the end of the stream also ends the wait. Messages queued
  // before the end are still handed out.
  if (!changed_.wait_for(lock, timeout, [&] { return !queue_.empty() || ended_; }) ||
      queue_.empty()) {
    return std::nullopt;
  }
  proto::client::ClientAgentIpcMessage message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

// Messages that do not match are taken off the queue and discarded, so a later call cannot find
// them.
std::optional<proto::client::ClientAgentIpcMessage> AppStandIn::nextMatching(
    const std::function<bool(const proto::client::ClientAgentIpcMessage&)>& match,
    std::chrono::milliseconds timeout) {
  // One deadline covers all rounds: with a timeout of 1000 ms, a non-matching message after 300 ms
  // leaves about 700 ms for the next wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    std::optional<proto::client::ClientAgentIpcMessage> message = next(left);
    if (!message)
      return std::nullopt;
    if (match(*message))
      return message;
  }
}

uint64_t AppStandIn::frameUpdates() const {
  std::lock_guard lock(lock_);
  return updates_;
}

// |count| is a total since the start, not a number of further updates; a caller wanting one more
// passes frameUpdates() + 1.
bool AppStandIn::waitForFrameUpdates(uint64_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, timeout, [&] { return updates_ >= count || ended_; }) &&
         updates_ >= count;
}

std::vector<std::chrono::steady_clock::time_point> AppStandIn::updateTimes() const {
  std::lock_guard lock(lock_);
  return update_times_;
}

std::optional<AppStandIn::Picture> AppStandIn::currentPicture() const {
  std::lock_guard lock(lock_);
  const auto it = segments_.find(current_id_);
  // A row needs four bytes per pixel, so a width of 1920 requires a stride of at least 7680.
  if (it == segments_.end() || width_ <= 0 || height_ <= 0 || stride_ < width_ * 4)
    return std::nullopt;
  // Widened to 64 bits before multiplying, so a large stride and height cannot overflow and slip
  // past the size check below.
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(stride_)} * static_cast<uint32_t>(height_);
  if (bytes > it->second.size)
    return std::nullopt;
  Picture picture{width_, height_, stride_, {}};
  // Copied while lock_ is held, which keeps the reader from unmapping the segment in the middle.
  picture.pixels.assign(it->second.data, it->second.data + bytes);
  return picture;
}

uint64_t AppStandIn::bytesReceived() const {
  std::lock_guard lock(lock_);
  return received_;
}

uint64_t AppStandIn::bytesSent() const {
  std::lock_guard lock(lock_);
  return sent_;
}

bool AppStandIn::ended() const {
  std::lock_guard lock(lock_);
  return ended_;
}

}  // namespace client_bench
