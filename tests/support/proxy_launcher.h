#ifndef TESTS_SUPPORT_PROXY_LAUNCHER_H_
#define TESTS_SUPPORT_PROXY_LAUNCHER_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// Debian's tinyproxy, started in the foreground with a config file of its own on a probed free
// port of 127.0.0.1, accepting clients from 127.0.0.1 only. It adds a "Via" header to every
// request it forwards and tunnels CONNECT to any port. Stopped by its pid (SIGTERM, then
// SIGKILL) and reaped by stop() or the destructor.
class TinyproxyLauncher {
 public:
  struct Options {
    // Both set: the proxy demands Basic credentials (407 without them).
    std::string user;
    std::string password;
  };

  static constexpr const char* kProgram = "/usr/bin/tinyproxy";

  // Throws std::runtime_error when tinyproxy does not come up within 30 s.
  explicit TinyproxyLauncher(Options options);
  TinyproxyLauncher() : TinyproxyLauncher(Options{}) {}
  ~TinyproxyLauncher();

  uint16_t port() const { return port_; }
  pid_t pid() const;
  // "http://127.0.0.1:<port>".
  std::string url() const;
  // tinyproxy's own log, for diagnosing a failed test.
  std::string log() const;
  void stop();

 private:
  SpawnOptions prepare(uint16_t port, const Options& options);

  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_PROXY_LAUNCHER_H_
