#ifndef TESTS_SUPPORT_TCP_ECHO_SERVER_H_
#define TESTS_SUPPORT_TCP_ECHO_SERVER_H_

#include <atomic>
#include <cstdint>
#include <thread>

namespace test_support {

// A TCP echo server on 127.0.0.1, on a port the kernel chose, running on a thread of its own:
// it sends back every byte of every connection, and closes a connection once its client has
// closed its side. A target to tunnel to through a proxy. Stopped and joined by the destructor.
class TcpEchoServer {
 public:
  // Throws std::runtime_error when it cannot listen.
  TcpEchoServer();
  ~TcpEchoServer();
  TcpEchoServer(const TcpEchoServer&) = delete;
  TcpEchoServer& operator=(const TcpEchoServer&) = delete;

  uint16_t port() const { return port_; }
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  void run();

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_TCP_ECHO_SERVER_H_
