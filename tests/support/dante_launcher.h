#ifndef TESTS_SUPPORT_DANTE_LAUNCHER_H_
#define TESTS_SUPPORT_DANTE_LAUNCHER_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// Debian's dante-server (danted), a SOCKS5 proxy without authentication, in the foreground with
// a config file of its own on a probed free port: internal and external interface 127.0.0.1,
// clients from 127.0.0.0/8 only, CONNECT only. Started as root it runs as nobody. Stopped by the
// pid of its main process (SIGTERM, then SIGKILL; its helper processes end with it) and reaped
// by stop() or the destructor.
class DanteLauncher {
 public:
  static constexpr const char* kProgram = "/usr/sbin/danted";

  // Throws std::runtime_error when danted does not come up within 30 s.
  DanteLauncher();
  ~DanteLauncher();
  DanteLauncher(const DanteLauncher&) = delete;
  DanteLauncher& operator=(const DanteLauncher&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const;
  std::string log() const;
  void stop();

 private:
  SpawnOptions prepare(uint16_t port);

  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_DANTE_LAUNCHER_H_
