#ifndef TESTS_SUPPORT_SCRIPTED_PROXY_H_
#define TESTS_SUPPORT_SCRIPTED_PROXY_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// scripted_proxy.py on 127.0.0.1: an HTTP-CONNECT or SOCKS5 "proxy" for the answers that no
// real proxy gives on demand. It records the exact bytes of every step the client sends, answers
// as its script says, and tunnels to the target (loopback only) after a successful answer.
// Started by the constructor, which waits for its port; stopped by its pid and reaped by stop()
// or the destructor.
class ScriptedProxy {
 public:
  enum class After {
    kAuto,    // Tunnel after a successful answer; otherwise as given below.
    kTunnel,  // Tunnel whatever the answer was.
    kClose,   // Close at once.
    kHold,    // Wait for the client to close.
  };

  struct HttpScript {
    enum class Answer {
      kStatus,   // statusLine, headers, an optional padding header, the empty line.
      kRaw,      // The bytes of raw.
      kClose,    // Close without answering.
      kSilence,  // Never answer.
    };
    Answer answer = Answer::kStatus;
    std::string statusLine = "HTTP/1.1 200 Connection established";
    std::vector<std::string> headers;  // "Name: value" lines.
    size_t bigHeaderBytes = 0;         // > 0: adds "X-Padding: " and that many "a".
    std::string raw;
    // kAuto: tunnel after a status line with code 200; otherwise wait for the client to close.
    After after = After::kAuto;
    uint16_t targetPort = 0;  // Tunnel to 127.0.0.1:targetPort instead of the CONNECT target.
  };

  struct SocksScript {
    bool closeAfterGreeting = false;
    // The method choice: version and method, or the bytes of methodReply.
    int version = 5;
    int method = 0x00;
    std::optional<std::string> methodReply;
    // The username/password status (after method 0x02): version and status, or authReply.
    int authVersion = 1;
    int authStatus = 0;
    std::optional<std::string> authReply;
    // The reply to the connect request: version (as above), reply code and address type (1:
    // IPv4, 10 bytes; 4: IPv6, 22 bytes; 3: replyDomain; another: the IPv4 layout with that
    // type byte), or the bytes of reply.
    int replyCode = 0;
    int addressType = 1;
    std::string replyDomain = "localhost";
    std::optional<std::string> reply;
    // kAuto: tunnel after a built reply with code 0 and type 1 or 4, close after any other.
    After after = After::kAuto;
    uint16_t targetPort = 0;  // Tunnel to 127.0.0.1:targetPort instead of the requested target.
  };

  // One step of one connection, in order.
  struct Exchange {
    int connection = 0;    // Numbered from 0 in the order of acceptance.
    bool received = true;  // From the client; false: the proxy's answer.
    // "request" (HTTP), "greeting", "auth", "connect" (SOCKS).
    std::string step;
    std::string bytes;
    bool complete = true;  // False: the client closed inside this step.
  };
  struct Tunnel {
    int connection = 0;
    std::string target;  // "host:port" as the proxy used it.
    bool ok = false;
  };

  // Throw std::runtime_error when the proxy does not come up within 30 s.
  explicit ScriptedProxy(HttpScript script);
  explicit ScriptedProxy(SocksScript script);
  ~ScriptedProxy();
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const;

  std::vector<Exchange> exchanges() const;
  // Everything that connection `connection` sent before its tunnel (or its end), in order.
  std::string received(int connection = 0) const;
  std::vector<Tunnel> tunnels() const;
  // Connections that have ended.
  int closedConnections() const;

  // Wait up to `timeout` until at least `count` steps were received from the client.
  bool waitForReceived(size_t count, std::chrono::milliseconds timeout = 30s) const;
  bool waitForClosed(int count, std::chrono::milliseconds timeout = 30s) const;

  std::string errors() const;
  void stop();

  static std::string script();

 private:
  void start(std::vector<std::string> args);

  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_SCRIPTED_PROXY_H_
