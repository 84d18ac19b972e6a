#ifndef TESTS_SUPPORT_MICROSOCKS_LAUNCHER_H_
#define TESTS_SUPPORT_MICROSOCKS_LAUNCHER_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// Debian's microsocks, a SOCKS5 proxy, in the foreground on a probed free port of 127.0.0.1.
// With credentials it accepts only the username/password method (RFC 1929) and those
// credentials; without, only "no authentication".
// Stopped by its pid (SIGTERM, then SIGKILL) and reaped by stop() or the destructor.
class MicrosocksLauncher {
 public:
  struct Options {
    // Both set: username/password authentication is required.
    std::string user;
    std::string password;
  };

  static constexpr const char* kProgram = "/usr/bin/microsocks";

  // Throws std::runtime_error when microsocks does not come up within 30 s.
  explicit MicrosocksLauncher(Options options);
  MicrosocksLauncher() : MicrosocksLauncher(Options{}) {}
  ~MicrosocksLauncher();
  MicrosocksLauncher(const MicrosocksLauncher&) = delete;
  MicrosocksLauncher& operator=(const MicrosocksLauncher&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const;
  std::string log() const;
  void stop();

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_MICROSOCKS_LAUNCHER_H_
