#include "base/message_loop/message_pump_asio.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"

namespace base {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kWatchdog = 30s;

// What the channels do: find the io_context of the thread they are made on.
boost::asio::io_context& currentIoContext() {
  return MessageLoop::current()->pumpAsio()->ioContext();
}

TEST(MessagePumpAsioTest, ChannelsFindTheLoopsIoContext) {
  MessageLoop loop(MessageLoop::TYPE_ASIO);
  ASSERT_EQ(MessageLoop::current(), &loop);
  ASSERT_NE(loop.pumpAsio(), nullptr);
  EXPECT_EQ(&currentIoContext(), &loop.pumpAsio()->ioContext());

  // A timer on it completes on this thread while the loop runs; its handler quits the loop.
  boost::asio::steady_timer timer(currentIoContext(), 20ms);
  bool fired = false;
  timer.async_wait([&](const boost::system::error_code& error) {
    EXPECT_FALSE(error);
    EXPECT_TRUE(loop.taskRunner()->belongsToCurrentThread());
    fired = true;
    MessageLoop::current()->quit();
  });
  loop.taskRunner()->postDelayedTask(loop.quitClosure(), kWatchdog);
  loop.run();
  EXPECT_TRUE(fired);
}

// A long chain of tasks, each posting the next, must not starve I/O: completions are polled
// between tasks.
TEST(MessagePumpAsioTest, CompletionsInterleaveWithTasks) {
  constexpr int kChain = 1000;

  MessageLoop loop(MessageLoop::TYPE_ASIO);
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  boost::asio::io_context& io_context = currentIoContext();
  std::vector<std::string> events;

  boost::asio::local::stream_protocol::socket reader(io_context);
  boost::asio::local::stream_protocol::socket writer(io_context);
  boost::asio::local::connect_pair(reader, writer);
  char buffer[5] = {};
  boost::asio::async_read(reader, boost::asio::buffer(buffer),
                          [&](const boost::system::error_code& error, size_t size) {
                            EXPECT_FALSE(error);
                            EXPECT_EQ(size, sizeof(buffer));
                            events.push_back("read");
                          });

  // Already due: ready at the first poll.
  boost::asio::steady_timer timer(io_context, std::chrono::steady_clock::now());
  timer.async_wait([&](const boost::system::error_code&) { events.push_back("timer"); });

  std::function<void(int)> step = [&](int i) {
    events.push_back("task");
    if (i == 0)
      boost::asio::write(writer, boost::asio::buffer("hello", 5));
    if (i + 1 < kChain) {
      runner->postTask([&, i] { step(i + 1); });
      return;
    }
    loop.quit();
  };
  runner->postTask([&] { step(0); });
  runner->postDelayedTask(loop.quitClosure(), kWatchdog);
  loop.run();

  ASSERT_EQ(events.size(), static_cast<size_t>(kChain + 2));
  auto position = [&](const char* name) {
    return std::find(events.begin(), events.end(), name) - events.begin();
  };
  // Both completions ran in the middle of the chain, not after it.
  EXPECT_GT(position("timer"), 0);
  EXPECT_LT(position("timer"), kChain / 2);
  EXPECT_GT(position("read"), 0);
  EXPECT_LT(position("read"), kChain / 2);
  EXPECT_EQ(events.back(), "task");
  EXPECT_EQ(std::string(buffer, sizeof(buffer)), "hello");
}

TEST(MessagePumpAsioTest, CoroutineOnTheLoop) {
  MessageLoop loop(MessageLoop::TYPE_ASIO);
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  std::vector<std::string> events;

  auto coroutine = [&]() -> boost::asio::awaitable<void> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 10ms);
    events.push_back("started");
    co_await timer.async_wait(boost::asio::use_awaitable);
    events.push_back("woke");
    // Hands work back to the loop, as the channels do with their results.
    runner->postTask([&] {
      events.push_back("task");
      MessageLoop::current()->quit();
    });
  };
  runner->postTask(
      [&] { boost::asio::co_spawn(currentIoContext(), coroutine(), boost::asio::detached); });
  runner->postDelayedTask(loop.quitClosure(), kWatchdog);
  loop.run();

  EXPECT_EQ(events, (std::vector<std::string>{"started", "woke", "task"}));
}

TEST(MessagePumpAsioTest, DestroyingLoopDestroysPendingHandlersUnrun) {
  auto held = std::make_shared<int>(0);
  bool ran = false;
  {
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    {
      // Cancelled when it ends: its handler is then queued, but the loop never runs again.
      boost::asio::steady_timer timer(currentIoContext(), kWatchdog);
      timer.async_wait([held, &ran](const boost::system::error_code&) { ran = true; });
      loop.taskRunner()->postTask(loop.quitClosure());
      loop.run();
    }
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace base
