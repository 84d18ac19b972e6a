/*
 * Talks over one blocking socket, with incoming bytes passing through buffer_. fill() makes at
 * most one receive and appends the result; read(), readUntil() and readToEnd() repeat it against
 * one fixed deadline and take their answer off the front of the buffer. Bytes beyond an answer
 * stay for the next call, so the three can be mixed freely. Reads report a time-out or a closed
 * peer by a short result, not an exception.
 */
#include "tests/support/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace test_support {

TcpClient::TcpClient(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    throw std::runtime_error("socket failed");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
}

TcpClient::~TcpClient() {
  ::close(fd_);
}

void TcpClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE and by default
    // end the test process.
    const ssize_t written = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      throw std::runtime_error("send failed");
    }
    // send may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// True means "look again", not that bytes came: an interrupted call returns true with the buffer
// unchanged, and the caller's loop checks its condition and the deadline anew.
bool TcpClient::fill(std::chrono::steady_clock::time_point deadline) {
  if (closed_) {
    return false;
  }
  // Rounded down to whole milliseconds, so 0.6 ms left becomes 0 and counts as a time-out.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    return false;
  }
  pollfd entry{fd_, POLLIN, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
  if (ready < 0 && errno == EINTR) {
    return true;
  }
  if (ready <= 0) {
    return false;
  }
  char chunk[65536];
  const ssize_t count = ::recv(fd_, chunk, sizeof(chunk), 0);
  if (count < 0 && errno == EINTR) {
    return true;
  }
  // An orderly end (0) and an error such as a reset are treated alike; later calls then return
  // false without touching the socket.
  if (count <= 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(count));
  return true;
}

std::string TcpClient::read(size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // When the buffer already holds enough, the socket is not touched.
  while (buffer_.size() < count && fill(deadline)) {
  }
  const size_t taken = std::min(count, buffer_.size());
  std::string result = buffer_.substr(0, taken);
  buffer_.erase(0, taken);
  return result;
}

std::string TcpClient::readUntil(std::string_view delimiter,
                                 std::chrono::milliseconds timeout,
                                 size_t limit) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t found = std::string::npos;
  while ((found = buffer_.find(delimiter)) == std::string::npos && buffer_.size() < limit &&
         fill(deadline)) {
  }
  // With "OK\r\n\r\nabc" buffered and "\r\n\r\n" as the delimiter, found is 2 and 6 bytes are
  // taken, leaving "abc". The limit cuts only an answer without a delimiter; one found beyond the
  // limit is still returned whole.
  const size_t taken =
      found == std::string::npos ? std::min(limit, buffer_.size()) : found + delimiter.size();
  std::string result = buffer_.substr(0, taken);
  buffer_.erase(0, taken);
  return result;
}

std::string TcpClient::readToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fill(deadline)) {
  }
  std::string result;
  result.swap(buffer_);
  return result;
}

void TcpClient::shutdownWrite() {
  ::shutdown(fd_, SHUT_WR);
}

}  // namespace test_support
