/*
 * Runs a scripted WebSocket host and steers it over a Unix socket. The constructor passes the
 * socket's path to the script and connects; send and close then build a JSON line each, and
 * command writes it and waits for the one-line answer. Commands share one connection and one
 * receive buffer, so they must be issued one after another.
 */
#include "tests/support/clipboard_host.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/record_file.h"

namespace test_support {

std::string ClipboardHost::script() {
  return std::string(WVN_TEST_SUPPORT_DIR) + "/clipboard_host.py";
}

ClipboardHost::ClipboardHost(WebSocketHost::Options options) {
  const std::string path = dir_.file("control.sock");
  options.script = script();
  options.extraArgs.insert(options.extraArgs.end(), {"--clipboard-control", path});
  // The host has to be started before the connection is made. There is no retry, so the script
  // must be listening on the path when this constructor returns.
  host_ = std::make_unique<WebSocketHost>(options);

  control_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL, which the copy below includes.
  if (path.size() >= sizeof(address.sun_path))
    throw std::runtime_error("control socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (control_ < 0 ||
      ::connect(control_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    throw std::runtime_error("cannot reach the clipboard host's control socket");
  }
}

ClipboardHost::~ClipboardHost() {
  if (control_ >= 0)
    ::close(control_);
  host_.reset();
}

// One deadline covers both the writing and the answer. Any answer other than "ok" is reported as
// false, like a time-out or a lost connection.
bool ClipboardHost::command(const std::string& line, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out = line + "\n";
  size_t written = 0;
  while (written < out.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{control_, POLLOUT, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
      return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test,
    // and MSG_DONTWAIT keeps a full socket from blocking past the deadline.
    const ssize_t n =
        ::send(control_, out.data() + written, out.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (n <= 0)
      return false;
    written += static_cast<size_t>(n);
  }
  for (;;) {
    const size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      const std::string answer = buffer_.substr(0, end);
      // Bytes after the newline stay in the buffer for the next call.
      buffer_.erase(0, end + 1);
      return answer == "ok";
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd fd{control_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char chunk[256];
    const ssize_t n = ::recv(control_, chunk, sizeof(chunk), 0);
    if (n <= 0)
      return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

// Hex keeps arbitrary bytes, newlines included, from breaking the JSON or the line framing.
bool ClipboardHost::send(const std::string& bytes, std::chrono::milliseconds timeout) {
  return command("{\"send\": \"" + toHex(bytes) + "\"}", timeout);
}

bool ClipboardHost::close(int code, std::chrono::milliseconds timeout) {
  return command("{\"close\": " + std::to_string(code) + "}", timeout);
}

}  // namespace test_support
