/*
 * Builds the messages that the end-to-end tests send from either side, and reads back what
 * arrived. Application messages stay objects for AppSide to send, while host messages are
 * serialised to bytes for WebSocketHost. The fatal assertions in startDesktop() only leave that
 * function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
 */
#include "tests/e2e/session_helpers.h"

#include <gtest/gtest.h>

#include "tests/support/record_file.h"

namespace e2e {

const std::string kId("\x01\x23\x45\x67\x89\xab\xcd\xef\x10\x32\x54\x76\x98\xba\xdc\xfe", 16);

proto::client::AppIpcMessage statisticsRequest() {
  proto::client::AppIpcMessage message;
  // Calling the mutable accessor is enough to select this payload; no field has to be set.
  message.mutable_statistics_request();
  return message;
}

proto::client::AppIpcMessage desktopInput(
    const std::function<void(proto::client::AppToDesktopManager*)>& fill) {
  proto::client::AppIpcMessage message;
  fill(message.mutable_desktop_manager());
  return message;
}

std::string hostMessage(const std::function<void(proto::HostToClient*)>& fill) {
  proto::HostToClient message;
  fill(&message);
  return message.SerializeAsString();
}

std::vector<proto::ClientToHost> hostReceived(const test_support::WebSocketHost& host,
                                              int connection) {
  // With the registration left out, positions lag the host's own count by one: a registration and
  // one configuration give a single entry, at 0.
  return hostReceivedAs<proto::ClientToHost>(host, connection);
}

bool isStatistics(const Message& message) {
  return message.has_statistics_response();
}

std::string configRequest(uint32_t capabilities) {
  return hostMessage([&](auto* m) { m->mutable_config_request()->set_capabilities(capabilities); });
}

bool waitForPasteboardText(common::platform::Pasteboard& pasteboard, const std::string& text) {
  return test_support::waitUntil(
      [&] {
        const std::vector<std::string> strings = pasteboard.readStrings();
        // Emptiness is tested first because back() needs an element.
        return !strings.empty() && strings.back() == text;
      },
      10s);
}

void startDesktop(AppSide& side, const test_support::WebSocketHost& host, bool success) {
  const proto::ConnectionConfig config = hostConfig(host.port(), kId);
  ASSERT_TRUE(
      side.send(sessionControl(proto::SESSION_TYPE_DESKTOP_MANAGER, Control::START, &config)));
  std::vector<Message> statuses;
  for (int i = 0; i < 3; ++i) {
    // Messages of other kinds in between are passed over, so only the order of the status updates
    // counts.
    std::optional<Message> message = side.readUntil(isStatus, 15s);
    ASSERT_TRUE(message) << side.client().log();
    statuses.push_back(std::move(*message));
  }
  for (const Message& status : statuses) {
    EXPECT_EQ(status.status_update().session_type(), proto::SESSION_TYPE_DESKTOP_MANAGER);
    EXPECT_EQ(status.status_update().status().id(), guidText(kId));
  }
  EXPECT_EQ(statuses[0].status_update().status().connection_status().state(),
            proto::CONNECTION_STATE_CONNECTING);
  // CONNECTED is expected for a refused registration too; only the third update tells success from
  // failure.
  EXPECT_EQ(statuses[1].status_update().status().connection_status().state(),
            proto::CONNECTION_STATE_CONNECTED);
  ASSERT_TRUE(statuses[2].status_update().status().has_hadshake_status());
  EXPECT_EQ(statuses[2].status_update().status().hadshake_status().state(),
            success ? proto::HandshakeStatus::HANDSHAKE_STATE_SUCCESS
                    : proto::HandshakeStatus::HANDSHAKE_STATE_FAIL);
}

}  // namespace e2e
