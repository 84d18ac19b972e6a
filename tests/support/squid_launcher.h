#ifndef TESTS_SUPPORT_SQUID_LAUNCHER_H_
#define TESTS_SUPPORT_SQUID_LAUNCHER_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// Debian's squid as an HTTP proxy, in the foreground (-N) with a config file of its own on a
// probed free port of 127.0.0.1: no cache, its pid, logs and core files in its own folder (it
// never touches /var), its own service name (so its shared-memory segments are its own), clients
// from 127.0.0.1 only, CONNECT to any port of a loopback target and nowhere else. With
// credentials it demands Basic authentication (squid's own 407 with "Proxy-Authenticate" without
// them; basic_ncsa_auth checks them against an htpasswd file). Stopped by its pid (SIGTERM, then
// SIGKILL) and reaped by stop() or the destructor.
class SquidLauncher {
 public:
  struct Options {
    // Both set: the proxy demands Basic credentials. Neither may hold ":" or a line break.
    std::string user;
    std::string password;
  };

  static constexpr const char* kProgram = "/usr/sbin/squid";
  static constexpr const char* kAuthHelper = "/usr/lib/squid/basic_ncsa_auth";

  // Throws std::runtime_error when squid does not come up within 30 s.
  explicit SquidLauncher(Options options);
  SquidLauncher() : SquidLauncher(Options{}) {}
  ~SquidLauncher();
  SquidLauncher(const SquidLauncher&) = delete;
  SquidLauncher& operator=(const SquidLauncher&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const;
  // "http://127.0.0.1:<port>".
  std::string url() const;
  // squid's cache.log and access.log, for diagnosing a failed test.
  std::string log() const;
  std::string accessLog() const;
  void stop();

 private:
  SpawnOptions prepare(uint16_t port, bool withAuth);

  TempDir dir_;
  std::string work_;     // Writable by squid's effective user.
  std::string service_;  // Names the shared-memory segments.
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_SQUID_LAUNCHER_H_
