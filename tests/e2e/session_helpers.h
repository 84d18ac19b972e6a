#ifndef TESTS_E2E_SESSION_HELPERS_H_
#define TESTS_E2E_SESSION_HELPERS_H_

#include <functional>
#include <string>
#include <vector>

#include "common/platform/pasteboard.h"
#include "proto/client_ipc.h"
#include "proto/desktop_manager_ipc.h"
#include "proto/desktop_stream.h"
#include "tests/e2e/app_side.h"
#include "tests/support/websocket_host.h"

namespace e2e {

using Control = proto::client::ClientSessionControl;
using Message = proto::client::ClientAgentIpcMessage;

// The desktop session's registration id in these tests.
extern const std::string kId;

proto::client::AppIpcMessage statisticsRequest();
proto::client::AppIpcMessage desktopInput(
    const std::function<void(proto::client::AppToDesktopManager*)>& fill);
// A serialised proto::HostToClient.
std::string hostMessage(const std::function<void(proto::HostToClient*)>& fill);
// What the host received on |connection| after the registration, parsed as |T|.
template <typename T>
std::vector<T> hostReceivedAs(const test_support::WebSocketHost& host, int connection) {
  std::vector<T> received;
  for (const test_support::WebSocketHost::Message& message : host.messages()) {
    if (message.connection != connection || message.index == 0 || !message.bytes)
      continue;
    T parsed;
    if (parsed.ParseFromString(*message.bytes))
      received.push_back(std::move(parsed));
  }
  return received;
}
std::vector<proto::ClientToHost> hostReceived(const test_support::WebSocketHost& host,
                                              int connection);
bool isStatistics(const Message& message);
// A serialised configuration request of the host that offers |capabilities|.
std::string configRequest(uint32_t capabilities);
// True once the last string on |pasteboard| is |text|, within a generous deadline.
bool waitForPasteboardText(common::platform::Pasteboard& pasteboard, const std::string& text);

// Starts the desktop session against |host| and checks its three status updates (a failed
// handshake when |success| is false).
void startDesktop(AppSide& side, const test_support::WebSocketHost& host, bool success = true);

}  // namespace e2e

#endif  // TESTS_E2E_SESSION_HELPERS_H_
