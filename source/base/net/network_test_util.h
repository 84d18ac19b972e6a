#ifndef BASE_NET_NETWORK_TEST_UTIL_H
#define BASE_NET_NETWORK_TEST_UTIL_H

// Helpers shared by the tests of the network channel and the peers (header only: the library's
// sources are every .cc of source/base).

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/net/network_channel.h"
#include "base/task_runner.h"
#include "proto/session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace base::test {

using namespace std::chrono_literals;

// The process's test certificates. The client trusts their CA through SSL_CERT_FILE, which is
// read when the TLS context is made: call this before the first TLS connection of the process.
inline const test_support::TestCertificates& trustedCertificates() {
  static const test_support::TestCertificates* const certificates = [] {
    auto* made = new test_support::TestCertificates();
    ::setenv("SSL_CERT_FILE", made->caCert().c_str(), 1);
    return made;
  }();
  return *certificates;
}

// Every log line (INFO and up) written while it is active, kept in log files of its own so
// that a test can read them while the loop runs.
class LogCapture {
 public:
  LogCapture() {
    LoggingSettings settings;
    settings.destination = LOG_TO_FILE;
    settings.min_log_level = LOG_INFO;
    settings.log_dir = dir_.path();
    initLogging(settings);
  }
  ~LogCapture() { stop(); }

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // What has been written so far.
  std::string text() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& file : files)
      all += test_support::readFile(file.string());
    return all;
  }

  // The text, and later lines go back to standard error only.
  std::string stop() {
    if (active_) {
      active_ = false;
      text_ = text();
      shutdownLogging();
      initLogging(LoggingSettings());
    }
    return text_;
  }

 private:
  test_support::TempDir dir_;
  bool active_ = true;
  std::string text_;
};

// The lines of |text| that contain |part|.
inline std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (line.find(part) != std::string::npos)
      lines.push_back(line);
  }
  return lines;
}

// Runs |loop| until |condition| holds, checking it between tasks and completions, for at most
// |timeout|. The condition's last value.
inline bool runLoopUntil(MessageLoop& loop,
                         std::function<bool()> condition,
                         std::chrono::milliseconds timeout = 30s) {
  struct State {
    std::function<bool()> condition;
    std::chrono::steady_clock::time_point deadline;
    bool active = true;
  };
  struct Poll {
    std::shared_ptr<State> state;
    std::shared_ptr<TaskRunner> runner;
    void operator()() const {
      if (!state->active)
        return;
      if (state->condition() || std::chrono::steady_clock::now() >= state->deadline) {
        state->active = false;
        MessageLoop::current()->quit();
        return;
      }
      runner->postDelayedTask(*this, 2ms);
    }
  };

  auto state = std::make_shared<State>();
  state->condition = std::move(condition);
  state->deadline = std::chrono::steady_clock::now() + timeout;
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  runner->postTask(Poll{state, runner});
  loop.run();

  const bool result = state->condition();
  // A poll still queued finds nothing to do.
  state->active = false;
  state->condition = nullptr;
  return result;
}

// Runs |loop| for |duration| of real time, for checking that nothing more happens.
inline void runLoopFor(MessageLoop& loop, std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  runLoopUntil(
      loop, [end] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
}

inline std::string stateText(const NetworkChannel::State& state) {
  if (std::holds_alternative<NetworkChannel::Connecting>(state))
    return "connecting";
  if (std::holds_alternative<NetworkChannel::Connected>(state))
    return "connected";
  return "disconnected:" +
         proto::TerminationReason_Name(std::get<NetworkChannel::Disconnected>(state).reason);
}

// Records what a channel tells its listener, as text: "connecting", "connected",
// "disconnected:<reason>", "message:<size>".
class RecordingListener : public NetworkChannel::Listener {
 public:
  void onStateChanged(const NetworkChannel::State& state) override {
    events.push_back(stateText(state));
    if (on_state)
      on_state(state);
  }
  void onMessageReceived(const std::vector<uint8_t>& message) override {
    events.push_back("message:" + std::to_string(message.size()));
    messages.push_back(message);
    if (on_message)
      on_message(message);
  }
  void onMessageWritten(size_t pending) override { written.push_back(pending); }

  bool disconnected() const {
    return !events.empty() && events.back().rfind("disconnected:", 0) == 0;
  }

  std::vector<std::string> events;
  std::vector<std::vector<uint8_t>> messages;
  std::vector<size_t> written;
  std::function<void(const NetworkChannel::State&)> on_state;
  std::function<void(const std::vector<uint8_t>&)> on_message;
};

// A registration request with the id 00 01 .. 0f and some carried fields.
inline proto::Request testRequest() {
  proto::Request request;
  std::string id;
  for (char i = 0; i < 16; ++i)
    id.push_back(i);
  request.set_id(id);
  request.set_data("carried data");
  request.set_role(proto::Request::VIEWER);
  request.set_param(7);
  return request;
}

inline proto::ConnectionConfig hostConfig(const std::string& address, uint16_t port, bool secure) {
  proto::ConnectionConfig config;
  config.set_session_type(proto::SESSION_TYPE_DESKTOP_MANAGER);
  config.set_server_address(address);
  config.set_server_port(port);
  *config.mutable_request() = testRequest();
  config.set_secure(secure);
  return config;
}

// Shortens the time limits of the channels made while it lives.
class ScopedTimeouts {
 public:
  explicit ScopedTimeouts(std::chrono::milliseconds connect,
                          std::chrono::milliseconds handshake = 30s,
                          std::chrono::milliseconds idle = 300s) {
    NetworkChannel::Timeouts timeouts;
    timeouts.connect = connect;
    timeouts.handshake = handshake;
    timeouts.idle = idle;
    NetworkChannel::setDefaultTimeoutsForTesting(timeouts);
  }
  ~ScopedTimeouts() { NetworkChannel::resetDefaultTimeoutsForTesting(); }

  ScopedTimeouts(const ScopedTimeouts&) = delete;
  ScopedTimeouts& operator=(const ScopedTimeouts&) = delete;
};

}  // namespace base::test

#endif  // BASE_NET_NETWORK_TEST_UTIL_H
