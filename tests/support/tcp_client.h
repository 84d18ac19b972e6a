#ifndef TESTS_SUPPORT_TCP_CLIENT_H_
#define TESTS_SUPPORT_TCP_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

using namespace std::chrono_literals;

// A blocking TCP connection to 127.0.0.1 for hand-written exchanges with a peer (a CONNECT
// request, SOCKS bytes, an HTTP upgrade). Every read has a deadline.
class TcpClient {
 public:
  // Throws std::runtime_error when the connection is not accepted.
  explicit TcpClient(uint16_t port);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Throws std::runtime_error when the bytes cannot be written.
  void send(std::string_view bytes);
  // Exactly `count` bytes, or fewer when the peer closed or the time ran out.
  std::string read(size_t count, std::chrono::milliseconds timeout = 30s);
  // Up to and including `delimiter`, or what came when the peer closed, the time ran out or
  // `limit` bytes came without it.
  std::string readUntil(std::string_view delimiter,
                        std::chrono::milliseconds timeout = 30s,
                        size_t limit = 1 << 20);
  // Everything until the peer closes (or the time runs out).
  std::string readToEnd(std::chrono::milliseconds timeout = 30s);
  // True once a read met the end of the stream (or a reset).
  bool peerClosed() const { return closed_; }
  void shutdownWrite();
  int fd() const { return fd_; }

 private:
  // Appends what arrives within the deadline to `buffer_`; false at the end or on time-out.
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  bool closed_ = false;
  std::string buffer_;  // Read past the end of the last answer.
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_TCP_CLIENT_H_
