/*
 * Starts a peer that cannot pick its own port. startOnFreePort() probes a port, lets the caller
 * prepare for it, starts the process and polls until a connection succeeds. The probe must release
 * the port before the peer can bind it, and another process may take it in between, hence the
 * retries.
 */
#include "tests/support/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>

namespace test_support {

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A successful check is a real connection that closes without sending a byte, so the peer may see
// or log it.
bool connectsOnce(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  const sockaddr_in address = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

uint16_t probeFreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error("socket failed");
  }
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof(address);
  // bind() to port 0 makes the kernel choose, and getsockname() writes the choice back into the
  // address.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot probe a free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool waitForPort(uint16_t port,
                 std::chrono::milliseconds timeout,
                 const std::function<bool()>& stillRunning) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (connectsOnce(port)) {
      return true;
    }
    // Without this check a peer that dies at once would cost the full time-out.
    if (stillRunning && !stillRunning()) {
      return false;
    }
    // Nothing to wait on but the peer's listen(); look again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

StartedPeer startOnFreePort(const std::function<SpawnOptions(uint16_t port)>& prepare,
                            std::chrono::milliseconds timeout,
                            int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const uint16_t port = probeFreePort();
    // prepare() runs again for each attempt, so it has to cope with what an earlier one left
    // behind.
    std::unique_ptr<ChildProcess> process = ChildProcess::start(prepare(port));
    // The lambda borrows the process, which is moved out only after the wait has returned.
    if (waitForPort(port, timeout, [&] { return process->running(); })) {
      return {std::move(process), port};
    }
    process->stop(std::chrono::seconds(5));
  }
  // Callers recognise failure by the null process; the port is then 0.
  return {};
}

}  // namespace test_support
