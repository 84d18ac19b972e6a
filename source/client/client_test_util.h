#ifndef CLIENT_CLIENT_TEST_UTIL_H
#define CLIENT_CLIENT_TEST_UTIL_H

// The surroundings of a session under test (header only, for the tests of source/client): the
// main loop on a thread of its own, the IPC channel connected to the desktop-application stand-in
// and the session manager's outgoing message. The test's thread plays the application and
// starts the host, so that the peers' parent-death hook belongs to it.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_channel_proxy.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/test/run_and_wait.h"
#include "base/threading/thread.h"
#include "base/waitable_event.h"
#include "proto/client_ipc.h"
#include "proto/session.h"
#include "tests/support/desktop_app_stand_in.h"

namespace client::test {

using namespace std::chrono_literals;

class SessionTestBed {
 public:
  SessionTestBed() {
    base::LoggingSettings settings;
    settings.min_log_level = base::LOG_INFO;
    base::initLogging(settings);
    thread_.start(base::MessageLoop::TYPE_ASIO, nullptr);
    bool connected = false;
    run([&] {
      channel_ = std::make_unique<base::IpcChannel>();
      connected = channel_->connect(app_.channelId16());
      proxy_ = channel_->channelProxy();
    });
    EXPECT_TRUE(connected);
    EXPECT_TRUE(app_.accept());
  }

  ~SessionTestBed() {
    run([this] {
      if (on_teardown)
        on_teardown();
      channel_.reset();
    });
    thread_.stop();
    base::initLogging(base::LoggingSettings());
  }

  SessionTestBed(const SessionTestBed&) = delete;
  SessionTestBed& operator=(const SessionTestBed&) = delete;

  // Runs |task| on the main loop's thread and waits for it.
  void run(std::function<void()> task) {
    base::test::runAndWait(*thread_.taskRunner(), std::move(task), 30s, "main loop");
  }

  // Runs |condition| on the loop's thread until it holds or |timeout| passes.
  bool waitOnLoop(std::function<bool()> condition, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      bool holds = false;
      run([&] { holds = condition(); });
      if (holds)
        return true;
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(2ms);
    }
  }

  // The next message that the client sent to the application.
  std::optional<proto::client::ClientAgentIpcMessage> readIpc(
      std::chrono::milliseconds timeout = 30s) {
    std::optional<std::string> frame = app_.readFrame(timeout);
    if (!frame)
      return std::nullopt;
    proto::client::ClientAgentIpcMessage message;
    if (!message.ParseFromString(*frame)) {
      ADD_FAILURE() << "The client sent an unparsable IPC message";
      return std::nullopt;
    }
    return message;
  }

  // Sends |marker| through the proxy as the application's next message: whatever arrives
  // before it was sent earlier.
  void sendMarker(uint64_t marker) {
    proto::client::ClientAgentIpcMessage message;
    message.mutable_statistics_response()->set_rx_bytes(marker);
    std::string bytes = message.SerializeAsString();
    proxy_->send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }

  static bool isMarker(const proto::client::ClientAgentIpcMessage& message, uint64_t marker) {
    return message.has_statistics_response() && message.statistics_response().rx_bytes() == marker;
  }

  std::shared_ptr<base::TaskRunner> taskRunner() const { return thread_.taskRunner(); }
  const std::shared_ptr<base::IpcChannelProxy>& proxy() const { return proxy_; }
  proto::client::ClientAgentIpcMessage* outgoing() { return &outgoing_; }
  test_support::DesktopAppStandIn& app() { return app_; }

  // Runs on the loop's thread before the IPC channel goes (for the sessions made there).
  std::function<void()> on_teardown;

 private:
  test_support::DesktopAppStandIn app_;
  base::Thread thread_;
  std::unique_ptr<base::IpcChannel> channel_;
  std::shared_ptr<base::IpcChannelProxy> proxy_;
  proto::client::ClientAgentIpcMessage outgoing_;
};

// A host configuration for 127.0.0.1:|port| with a registration request whose id is 00 01 .. 0f.
inline proto::ConnectionConfig localHostConfig(uint16_t port, proto::SessionType type) {
  proto::ConnectionConfig config;
  config.set_session_type(type);
  config.set_server_address("127.0.0.1");
  config.set_server_port(port);
  config.set_secure(false);
  std::string id;
  for (char i = 0; i < 16; ++i)
    id.push_back(i);
  config.mutable_request()->set_id(id);
  return config;
}

inline constexpr char kLocalHostConfigId[] = "00010203-0405-0607-0809-0a0b0c0d0e0f";

}  // namespace client::test

#endif  // CLIENT_CLIENT_TEST_UTIL_H
