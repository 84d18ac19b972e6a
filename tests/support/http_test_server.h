#ifndef TESTS_SUPPORT_HTTP_TEST_SERVER_H_
#define TESTS_SUPPORT_HTTP_TEST_SERVER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// http_test_server.py (or a script that extends it) on 127.0.0.1, plain or TLS, on a port the
// server chose itself. Started by the constructor, which waits for the server's "PORT" line;
// stopped and reaped by stop() or the destructor.
class HttpTestServer {
 public:
  struct Options {
    std::string tlsCert;  // With tlsKey: serve HTTPS.
    std::string tlsKey;
    std::string root;    // Files served for paths that no route takes.
    std::string script;  // Empty: tests/support/http_test_server.py.
    std::vector<std::string> extraArgs;
  };

  struct Request {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (compared ignoring case).
    std::optional<std::string> header(const std::string& name) const;
  };

  // Throws std::runtime_error when the server does not come up within 30 s.
  explicit HttpTestServer(Options options);
  HttpTestServer() : HttpTestServer(Options{}) {}
  ~HttpTestServer();

  uint16_t port() const { return port_; }
  bool tls() const { return tls_; }
  // "http://127.0.0.1:<port>" (or https) followed by `path`.
  std::string url(const std::string& path = "") const;
  // Every request so far, in arrival order; each is recorded before it is answered.
  std::vector<Request> requests() const;
  void stop();

  static std::string defaultScript();

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
  bool tls_ = false;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_HTTP_TEST_SERVER_H_
