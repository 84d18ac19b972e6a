#ifndef TESTS_SUPPORT_WEBSOCKET_HOST_H_
#define TESTS_SUPPORT_WEBSOCKET_HOST_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// websocket_host.py on 127.0.0.1 (and ::1 on the same port where it can), plain or TLS: the host
// side of a client connection. It answers the client's first message (a serialised
// proto.Request) as `Options::mode` says, then does what `Options::then` says, and records every
// upgrade request, message and close. Started by the constructor, which waits for the host's
// port; stopped by its pid (SIGTERM, then SIGKILL) and reaped by stop() or the destructor.
class WebSocketHost {
 public:
  enum class Mode {
    kSuccess,       // proto.Response: result OK, the request's id.
    kRefusal,       // proto.Response: `result`, with an error unless `withError` is false.
    kGarbage,       // Bytes that do not parse as a proto.Response (`garbage`, or built-in ones).
    kSilence,       // Never answers; keeps reading.
    kClose,         // A WebSocket close (`closeCode`, `closeReason`) before any answer.
    kTcpDrop,       // Drops the TCP connection before any answer (`reset`: with RST).
    kUpgradeStall,  // Reads the upgrade request and never answers it.
  };
  // After a successful registration (and the `sendCount` messages).
  enum class Then {
    kHold,   // Reads and records until the client closes.
    kEcho,   // Sends every message back.
    kClose,  // A WebSocket close with `closeCode` and `closeReason`.
    kDrop,   // Drops the TCP connection after `dropAfter` more messages (`reset`: with RST).
  };

  struct Options {
    Mode mode = Mode::kSuccess;
    std::string tlsCert;  // With tlsKey: wss.
    std::string tlsKey;
    uint16_t port = 0;                      // 0: the host chooses.
    std::optional<std::string> responseId;  // The response's id bytes; none: the request's.
    // kRefusal: the response's result (1 is ERR; any number) and error. An unset errorCode
    // leaves the code out (it reads as TIMEOUT, 0).
    int result = 1;
    bool withError = true;
    std::optional<int> errorCode = 2;
    std::string errorMessage;
    std::string garbage;     // kGarbage: these bytes; empty: a truncated field.
    size_t garbageSize = 0;  // kGarbage: when not 0, this many bytes (i % 251) instead.
    int closeCode = 1000;
    std::string closeReason;
    int sendCount = 0;  // After success: this many messages of sendSize bytes (i % 251).
    size_t sendSize = 0;
    Then then = Then::kHold;
    int dropAfter = 0;
    bool reset = false;
    size_t recordBytes = 4096;  // Later messages up to this size are recorded with their bytes.
    // `then` only for connections registered as FILES; the others hold (a client's desktop
    // connection beside the FILES connections that an extension serves).
    bool holdControl = false;
    // An extension of websocket_host.py (empty: the host itself) and its own arguments, which
    // come last and so override the options above.
    std::string script;
    std::vector<std::string> extraArgs;
  };

  struct Upgrade {
    int connection = 0;  // Connections are numbered from 0 in the order of their upgrades.
    size_t order = 0;    // Its place among all the host's records, upgrades and messages alike.
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (compared ignoring case).
    std::optional<std::string> header(const std::string& name) const;
  };
  // The first message of a connection, parsed as a proto.Request.
  struct RequestFields {
    bool parsed = false;
    std::string id;  // Bytes.
    std::string data;
    int role = 0;
    uint32_t param = 0;
    std::optional<int> type;
  };
  struct Message {
    int connection = 0;
    size_t order = 0;  // As Upgrade::order.
    int index = 0;     // 0 is the registration request.
    size_t size = 0;
    bool binary = true;
    std::optional<std::string> bytes;      // The first, and those of at most recordBytes.
    std::optional<RequestFields> request;  // The first only.
  };
  struct Sent {
    int connection = 0;
    std::string what;   // "response", "garbage", "close", "messages", "drop", "bytes" (sendTo).
    std::string bytes;  // "response" and "garbage".
    int code = 0;       // "close".
    int count = 0;      // "messages".
    size_t size = 0;
  };
  struct Closed {
    int connection = 0;
    int code = 0;  // The client's close code; 1006 when the connection ended without one.
    std::string reason;
  };

  // Throws std::runtime_error when the host does not come up within 30 s.
  explicit WebSocketHost(Options options);
  WebSocketHost() : WebSocketHost(Options{}) {}
  ~WebSocketHost();
  WebSocketHost(const WebSocketHost&) = delete;
  WebSocketHost& operator=(const WebSocketHost&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const;
  bool tls() const { return tls_; }
  // "ws://127.0.0.1:<port>" (or wss) followed by `path`.
  std::string url(const std::string& path = "/rm") const;

  // What the host recorded so far; each entry is written before the host acts on it.
  std::vector<Upgrade> upgrades() const;
  std::vector<Message> messages() const;
  std::vector<Sent> sent() const;
  std::vector<Closed> closes() const;

  // Wait up to `timeout` until the host has recorded at least `count` of them.
  bool waitForUpgrades(size_t count, std::chrono::milliseconds timeout = 30s) const;
  bool waitForMessages(size_t count, std::chrono::milliseconds timeout = 30s) const;
  bool waitForSent(size_t count, std::chrono::milliseconds timeout = 30s) const;
  bool waitForCloses(size_t count, std::chrono::milliseconds timeout = 30s) const;

  // Commands to the running host, over its control socket. Each returns once the host has done it
  // (a sent message is in its socket's buffer); false with the host's reason in controlError()
  // when the connection (numbered as in the records) does not exist or is gone, or on time-out.
  // sendTo waits for the connection's registration to be answered first.
  bool sendTo(int connection, const std::string& bytes, std::chrono::milliseconds timeout = 30s);
  bool sendTo(int connection,
              const std::vector<std::string>& messages,
              std::chrono::milliseconds timeout = 30s);
  bool dropConnection(int connection, bool reset = false);
  bool closeConnection(int connection, int code = 1000, const std::string& reason = "");
  std::string controlError() const;

  // The JSON-lines record file, for the records of an extension.
  std::string recordPath() const { return dir_.file("record.jsonl"); }

  // The host's standard error, for diagnosing a failed test.
  std::string errors() const;
  void stop();

  static std::string script();

 private:
  bool command(const std::string& line, std::chrono::milliseconds timeout);

  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  mutable std::mutex control_lock_;
  int control_fd_ = -1;  // Guarded by control_lock_, as is control_error_.
  std::string control_error_;
  uint16_t port_ = 0;
  bool tls_ = false;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_WEBSOCKET_HOST_H_
