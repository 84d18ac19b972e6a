#ifndef TESTS_SUPPORT_CLIPBOARD_HOST_H_
#define TESTS_SUPPORT_CLIPBOARD_HOST_H_

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/websocket_host.h"

namespace test_support {

using namespace std::chrono_literals;

// clipboard_host.py: a WebSocketHost (registration by `Options::mode`, every message recorded)
// whose messages after the registration are the test's: send() hands bytes to the newest
// connection. The test reads what the client sent from messages() and answers as the host's
// clipboard would, late, twice or not at all.
class ClipboardHost {
 public:
  explicit ClipboardHost(WebSocketHost::Options options = {});
  ~ClipboardHost();
  ClipboardHost(const ClipboardHost&) = delete;
  ClipboardHost& operator=(const ClipboardHost&) = delete;

  WebSocketHost& host() { return *host_; }
  uint16_t port() const { return host_->port(); }

  // One binary message to the newest connection; false when the host could not send it.
  bool send(const std::string& bytes, std::chrono::milliseconds timeout = 10s);
  bool close(int code, std::chrono::milliseconds timeout = 10s);

  static std::string script();

 private:
  bool command(const std::string& line, std::chrono::milliseconds timeout);

  TempDir dir_;
  std::unique_ptr<WebSocketHost> host_;
  int control_ = -1;
  std::string buffer_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_CLIPBOARD_HOST_H_
