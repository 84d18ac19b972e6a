#ifndef BASE_NET_CONNECTOR_TEST_UTIL_H
#define BASE_NET_CONNECTOR_TEST_UTIL_H

// Test-only helpers of the connector tests: a real asynchronous-I/O message loop that runs a
// connector as the network channel does, and a capture of the log lines it writes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/base_connection.h"
#include "base/test/scoped_log_capture.h"

namespace base::test {

using namespace std::chrono_literals;

// The credentials that the proxy tests configure, and must never find in a log.
inline constexpr char kLogin[] = "alice";
inline constexpr char kPassword[] = "s3cr3t-pw";

// A configuration that reaches server_address:server_port through the proxy of |type| on
// 127.0.0.1:|proxy_port|.
inline proto::ConnectionConfig proxiedConfig(proto::ProxyInfo::ProxyType type,
                                             uint16_t proxy_port,
                                             const std::string& server_address,
                                             uint32_t server_port,
                                             const std::string& login = kLogin,
                                             const std::string& password = kPassword) {
  proto::ConnectionConfig config;
  config.set_server_address(server_address);
  config.set_server_port(server_port);
  proto::ProxyInfo* proxy = config.mutable_proxy_info();
  proxy->set_proxy_type(type);
  proxy->set_proxy_address("127.0.0.1");
  proxy->set_proxy_port(proxy_port);
  proxy->set_proxy_login(login);
  proxy->set_proxy_password(password);
  return config;
}

// A TYPE_ASIO loop on the test's thread with one TCP stream on it. run() spawns a coroutine on
// the loop's io_context with a cancellation slot bound, as the network channel spawns its connect
// sequence, and runs the loop until the coroutine ends.
class ConnectorRunner {
 public:
  // Generous: no step of a connector against a local peer comes near it.
  static constexpr std::chrono::milliseconds kDeadline = 60s;

  ConnectorRunner() : stream_(loop_.pumpAsio()->ioContext()) {}

  boost::asio::io_context& ioContext() { return loop_.pumpAsio()->ioContext(); }
  TcpStream& stream() { return stream_; }

  // Runs |coroutine| to its end; the exception it ended with, or null. When |cancel_when| is
  // given it is asked every few milliseconds and, once it holds, a terminal cancellation is
  // emitted on the coroutine's slot (the channel's time limit, without waiting 30 s).
  std::exception_ptr run(std::function<boost::asio::awaitable<void>()> coroutine,
                         std::function<bool()> cancel_when = {}) {
    // Shared with the tasks and the handler: a task left queued at the end of one run may only
    // run during a later one.
    auto state = std::make_shared<RunState>();
    boost::asio::co_spawn(ioContext(), coroutine(),
                          boost::asio::bind_cancellation_slot(
                              state->signal.slot(), [this, state](std::exception_ptr error) {
                                state->result = error;
                                state->done = true;
                                loop_.quit();
                              }));
    if (cancel_when)
      loop_.postTask([this, state, cancel_when] { pollCancel(state, cancel_when); });
    loop_.postDelayedTask(
        [state] {
          if (state->done)
            return;
          state->timed_out = true;
          state->signal.emit(boost::asio::cancellation_type::terminal);
        },
        kDeadline);

    loop_.run();
    EXPECT_FALSE(state->timed_out) << "the coroutine did not end within the deadline";
    return state->result;
  }

  // Runs |connect| on the stream with |config|.
  std::exception_ptr connect(ConnectFunction connect,
                             const proto::ConnectionConfig& config,
                             std::function<bool()> cancel_when = {}) {
    return run([&]() { return connect(stream_, config); }, std::move(cancel_when));
  }

  // Sends |bytes| through the connected stream and reads as many back: the round trip through a
  // tunnel to an echo server.
  std::string echo(const std::string& bytes) {
    std::string answer(bytes.size(), '\0');
    const std::exception_ptr error = run([&]() -> boost::asio::awaitable<void> {
      co_await boost::asio::async_write(stream_, boost::asio::buffer(bytes),
                                        boost::asio::use_awaitable);
      co_await boost::asio::async_read(stream_, boost::asio::buffer(answer),
                                       boost::asio::use_awaitable);
    });
    if (error)
      return "(failed)";
    return answer;
  }

 private:
  struct RunState {
    boost::asio::cancellation_signal signal;
    bool done = false;
    bool cancelled = false;
    bool timed_out = false;
    std::exception_ptr result;
  };

  void pollCancel(const std::shared_ptr<RunState>& state,
                  const std::function<bool()>& cancel_when) {
    if (state->done || state->cancelled)
      return;
    if (cancel_when()) {
      state->cancelled = true;
      state->signal.emit(boost::asio::cancellation_type::terminal);
      return;
    }
    loop_.postDelayedTask([this, state, cancel_when] { pollCancel(state, cancel_when); }, 5ms);
  }

  MessageLoop loop_{MessageLoop::TYPE_ASIO};
  TcpStream stream_;
};

// The error code of a boost::system::system_error in |error|; a failure of the test when it
// holds none or something else.
inline boost::system::error_code errorOf(const std::exception_ptr& error) {
  if (!error) {
    ADD_FAILURE() << "no exception";
    return {};
  }
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a system_error: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "not a std::exception";
  }
  return {};
}

}  // namespace base::test

#endif  // BASE_NET_CONNECTOR_TEST_UTIL_H
