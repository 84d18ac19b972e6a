#ifndef TESTS_SUPPORT_FREE_PORT_H_
#define TESTS_SUPPORT_FREE_PORT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "tests/support/child_process.h"

namespace test_support {

// A TCP port on 127.0.0.1 that was free a moment ago (the kernel's choice for port 0). A peer
// that cannot bind port 0 itself is started on it and retried on another if it lost the race.
uint16_t probeFreePort();

// Waits until 127.0.0.1:`port` accepts a connection, giving up after `timeout` or as soon as
// `stillRunning` (when given) says the peer has ended. True when it accepted.
bool waitForPort(uint16_t port,
                 std::chrono::milliseconds timeout,
                 const std::function<bool()>& stillRunning = {});

// A peer that must be told its port (tinyproxy, squid, microsocks, danted): `prepare(port)`
// writes its configuration for that port and says how to start it. The peer is started on a
// probed free port and waited for until it accepts, up to `timeout`; when it ends first or does
// not come up (another process took the port), it is stopped and tried again on a new port, up
// to `attempts` times. None when every attempt failed.
struct StartedPeer {
  std::unique_ptr<ChildProcess> process;
  uint16_t port = 0;
};
StartedPeer startOnFreePort(const std::function<SpawnOptions(uint16_t port)>& prepare,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30),
                            int attempts = 5);

}  // namespace test_support

#endif  // TESTS_SUPPORT_FREE_PORT_H_
