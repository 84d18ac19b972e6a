#ifndef TESTS_SUPPORT_UPDATE_SERVER_H_
#define TESTS_SUPPORT_UPDATE_SERVER_H_

#include <memory>
#include <string>
#include <vector>

#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// update_server.py on 127.0.0.1, plain or TLS: serves what the test publishes, can fail an
// attempt, corrupt or grow a file, redirect (once or in a loop), send a body without end or a
// version description with many members, and records every request. Stopped and reaped by
// the destructor.
class UpdateServer {
 public:
  struct Options {
    std::string tlsCert;  // With tlsKey: serve HTTPS.
    std::string tlsKey;
  };

  // One fault; see update_server.py for the kinds.
  struct Fault {
    std::string path;  // The decoded request path, without the query.
    // "status", "answer", "corrupt", "grow", "redirect", "loop", "endless" or "members".
    std::string kind;
    int status = 0;  // 0: the kind's default.
    int times = -1;  // How many matching requests it takes; -1: all.
    int extra = 0;   // "grow": the bytes added; "members": the members added (0: the default).
  };

  explicit UpdateServer(Options options);
  UpdateServer() : UpdateServer(Options{}) {}

  // Makes `content` the answer to the request path `path` (which starts with "/").
  void publish(const std::string& path, const std::string& content);
  // Replaces every fault; counts start again.
  void setFaults(const std::vector<Fault>& faults);

  // "http://127.0.0.1:<port>" (or https) followed by `path`.
  std::string url(const std::string& path = "") const { return server_->url(path); }
  std::vector<HttpTestServer::Request> requests() const { return server_->requests(); }

  static std::string script();

 private:
  TempDir dir_;
  std::unique_ptr<HttpTestServer> server_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_UPDATE_SERVER_H_
