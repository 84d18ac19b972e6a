#ifndef BENCH_CLIENT_PROGRAM_HOST_STAND_IN_H_
#define BENCH_CLIENT_PROGRAM_HOST_STAND_IN_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace client_bench {

// A small host on 127.0.0.1 for the client program benchmark, on Boost.Beast: every WebSocket
// connection's first message is a registration request, answered with success; after it a
// connection registered as FILES has its file requests answered from an in-memory file set, and
// any other connection's messages go to the message callback. Sends may come from any thread and
// go out in order. One I/O thread of its own.
class HostStandIn {
 public:
  using MessageCallback = std::function<void(int connection, const std::string& message)>;

  HostStandIn();
  ~HostStandIn();

  HostStandIn(const HostStandIn&) = delete;
  HostStandIn& operator=(const HostStandIn&) = delete;

  uint16_t port() const { return port_; }

  // Set before the client connects.
  void setMessageCallback(MessageCallback callback);
  // A file at the host's "/" + name.
  void addFile(const std::string& name, std::string content);
  // What the client uploaded to the host's "/" + name, once complete.
  std::optional<std::string> uploadedFile(const std::string& name);

  // Waits until connection |index| (numbered in the order of their registrations) exists.
  bool waitForConnection(int index, std::chrono::milliseconds timeout);
  // The registration request id of connection |index| and whether it was a FILES one.
  std::string registrationId(int index);
  bool isFilesConnection(int index);

  void send(int connection, std::string message);

  uint64_t bytesSent() const;
  uint64_t bytesReceived() const;

 private:
  struct Connection;

  void acceptLoop();
  void serve(std::shared_ptr<Connection> connection);
  std::string answerFileRequest(Connection& connection, const std::string& message);

  boost::asio::io_context io_context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Connection>> connections_;
  MessageCallback callback_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> uploads_;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
};

}  // namespace client_bench

#endif  // BENCH_CLIENT_PROGRAM_HOST_STAND_IN_H_
