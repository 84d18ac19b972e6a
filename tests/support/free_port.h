#ifndef TESTS_SUPPORT_FREE_PORT_H_
#define TESTS_SUPPORT_FREE_PORT_H_

#include <chrono>
#include <cstdint>
#include <functional>

namespace test_support {

// A TCP port on 127.0.0.1 that was free a moment ago (the kernel's choice for port 0). A peer
// that cannot bind port 0 itself is started on it and retried on another if it lost the race.
uint16_t probeFreePort();

// Waits until 127.0.0.1:`port` accepts a connection, giving up after `timeout` or as soon as
// `stillRunning` (when given) says the peer has ended. True when it accepted.
bool waitForPort(uint16_t port,
                 std::chrono::milliseconds timeout,
                 const std::function<bool()>& stillRunning = {});

}  // namespace test_support

#endif  // TESTS_SUPPORT_FREE_PORT_H_
