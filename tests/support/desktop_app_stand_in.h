#ifndef TESTS_SUPPORT_DESKTOP_APP_STAND_IN_H_
#define TESTS_SUPPORT_DESKTOP_APP_STAND_IN_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

using namespace std::chrono_literals;

// The socket path of an IPC channel id, as the desktop application makes it.
std::string ipcSocketPath(std::string_view channel_id);

// A channel id that no other test, process or run uses at the same time. With |length| the id is
// padded to that many characters (the bare id has about 20), for tests of the path limit.
std::string uniqueChannelId(size_t length = 0);

// A 4-byte length in host byte order followed by |payload|: one frame of the IPC socket.
std::vector<uint8_t> ipcFrame(std::string_view payload);
std::vector<uint8_t> ipcFrameWithLength(uint32_t length, std::string_view payload);

// The desktop application's end of the IPC socket: it listens on the socket path of a channel id
// (as the application does before it starts the client), accepts one connection and speaks the
// framing with non-blocking system calls, every wait under a deadline. Used from one
// thread; the client under test runs on another.
class DesktopAppStandIn {
 public:
  // Listens on ipcSocketPath(channel_id), replacing a stale socket file. Throws
  // std::runtime_error when it cannot.
  explicit DesktopAppStandIn(std::string channel_id = uniqueChannelId());
  // Closes both sockets and removes the socket file.
  ~DesktopAppStandIn();

  DesktopAppStandIn(const DesktopAppStandIn&) = delete;
  DesktopAppStandIn& operator=(const DesktopAppStandIn&) = delete;

  const std::string& channelId() const { return channel_id_; }
  std::u16string channelId16() const;
  const std::string& socketPath() const { return path_; }

  // Accepts the client's connection; false on time-out.
  bool accept(std::chrono::milliseconds timeout = 10s);
  bool isConnected() const { return connection_ != -1; }
  int connectionFd() const { return connection_; }

  // Writes all of |data| (waiting while the client does not read); false on time-out or error.
  bool writeRaw(const void* data, size_t size, std::chrono::milliseconds timeout = 30s);
  bool writeRaw(const std::vector<uint8_t>& data, std::chrono::milliseconds timeout = 30s) {
    return writeRaw(data.data(), data.size(), timeout);
  }
  bool writeFrame(std::string_view payload, std::chrono::milliseconds timeout = 30s);

  // Reads exactly |size| bytes; none on time-out, end of stream or error.
  std::optional<std::vector<uint8_t>> readExactly(size_t size,
                                                  std::chrono::milliseconds timeout = 30s);
  // The next frame's payload; none on time-out, end of stream, error or a length outside
  // 1 to 16 MiB.
  std::optional<std::string> readFrame(std::chrono::milliseconds timeout = 30s);

  // Waits for the client to close its end: true at the end of stream. Bytes that arrive first
  // are read and counted into |*unread| (when given).
  bool waitForEndOfStream(std::chrono::milliseconds timeout = 10s, size_t* unread = nullptr);

  // Waits until the client has read every byte written to it so far, so that the next write
  // reaches it in a read of its own.
  bool waitUntilConsumed(std::chrono::milliseconds timeout = 10s);

  // Closes the accepted connection (the client sees the end of stream).
  void closeConnection();

 private:
  bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline);

  const std::string channel_id_;
  const std::string path_;
  int listener_ = -1;
  int connection_ = -1;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_DESKTOP_APP_STAND_IN_H_
