/*
 * Tests the shared channel logic and its proxy over a transport that only counts its calls, so no
 * connection is made. The tests play the transport themselves by setting the connection and writer
 * states, and compare what the listener recorded. Tasks that the proxy posts run only while
 * runLoopFor() turns the loop, which lets a test look at the queues before and after a hand-over.
 * Speeds are sampled on a clock that the test moves by hand. The last test builds the WebSocket
 * transports through create() without connecting them.
 */
#include "base/net/network_channel.h"

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/net/network_channel_proxy.h"
#include "base/net/network_test_util.h"
#include "base/net/websocket_channel.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::RecordingListener;

// The channel's own logic over a transport that only counts what it is asked to do.
class CountingChannel : public NetworkChannel {
 public:
  CountingChannel() : NetworkChannel(proto::ConnectionConfig()) {}

  using NetworkChannel::setWriteState;
  using NetworkChannel::writeQueue;
  using NetworkChannel::WriteState;

  int connects = 0;
  int disconnects = 0;
  int resumes = 0;
  int wakes = 0;

 protected:
  void doConnect() override { ++connects; }
  void doDisconnect() override { ++disconnects; }
  // Sets kReading as a transport has to: resume() looks at it to ignore a second call.
  void doResume() override {
    ++resumes;
    setReadState(ReadState::kReading);
  }
  void doWakeWriter() override { ++wakes; }
};

// Lists the queued texts in order and leaves the queue as it was. std::queue cannot be iterated,
// so the tasks are moved into a second queue, which is then swapped back.
std::vector<std::string> queued(CountingChannel& channel) {
  std::vector<std::string> texts;
  WriteQueue copy;
  while (!channel.writeQueue().empty()) {
    WriteTask& task = channel.writeQueue().front();
    EXPECT_EQ(task.type, WriteTask::kMessage);
    // Copied before the task is moved on, which would leave its data empty.
    texts.emplace_back(task.data.begin(), task.data.end());
    copy.push(std::move(task));
    channel.writeQueue().pop();
  }
  channel.writeQueue().swap(copy);
  return texts;
}

std::vector<uint8_t> bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class NetworkChannelTest : public testing::Test {
 protected:
  // Declared before channel_, whose constructor asks for the current task runner; it is also
  // destroyed after the channel.
  MessageLoop loop_{MessageLoop::TYPE_ASIO};
  CountingChannel channel_;
  RecordingListener listener_;
};

TEST_F(NetworkChannelTest, ConnectsOnceFromTheInitialState) {
  EXPECT_TRUE(std::holds_alternative<NetworkChannel::Disconnected>(channel_.state()));
  EXPECT_EQ(std::get<NetworkChannel::Disconnected>(channel_.state()).reason,
            proto::TERMINATION_REASON_UNSPECIFIED);

  channel_.connect(&listener_);
  EXPECT_EQ(channel_.connects, 1);
  EXPECT_EQ(listener_.events, (std::vector<std::string>{"connecting"}));

  // Connecting, then connected: connect() changes nothing.
  channel_.connect(&listener_);
  channel_.setState(NetworkChannel::Connected{});
  channel_.connect(&listener_);
  EXPECT_EQ(channel_.connects, 1);
  EXPECT_EQ(listener_.events, (std::vector<std::string>{"connecting", "connected"}));

  // A channel carries one connection: after it ended it is not connected again.
  channel_.disconnect();
  // A listener of its own shows that the refused connect() returns before it stores or calls the
  // new one.
  RecordingListener second;
  channel_.connect(&second);
  EXPECT_EQ(channel_.connects, 1);
  EXPECT_TRUE(second.events.empty());
}

TEST_F(NetworkChannelTest, DisconnectReportsOnceAndDetachesTheListener) {
  LogCapture log;
  channel_.connect(&listener_);
  channel_.setState(NetworkChannel::Connected{});
  channel_.disconnect();
  channel_.disconnect();

  EXPECT_EQ(channel_.disconnects, 1);
  // setState() drops the listener on Disconnected, so the caller may destroy its listener after
  // that report.
  EXPECT_EQ(channel_.listener(), nullptr);
  // Later reports reach nobody.
  channel_.setState(NetworkChannel::Connected{});
  EXPECT_EQ(listener_.events,
            (std::vector<std::string>{"connecting", "connected",
                                      "disconnected:TERMINATION_REASON_NORMAL_CLOSURE"}));

  const std::string text = log.stop();
  // The disconnect line has no text of its own; its function field names it.
  EXPECT_EQ(test::linesWith(text, " disconnect] ").size(), 1u) << text;
  EXPECT_EQ(test::linesWith(text, "Network state changed: connecting").size(), 1u);
  // Two lines although the listener heard of one: setState() logs with or without a listener, and
  // it does not itself refuse to leave Disconnected.
  EXPECT_EQ(test::linesWith(text, "Network state changed: connected").size(), 2u);
  EXPECT_EQ(test::linesWith(text, "Network state changed: disconnected").size(), 1u);
}

TEST_F(NetworkChannelTest, TerminationLogsAlwaysAndReportsOnce) {
  LogCapture log;
  channel_.connect(&listener_);
  // Kept in a variable because the expected log text below is built from the same location.
  const Location from = FROM_HERE;
  channel_.onTerminated(from, proto::TERMINATION_REASON_CONNECTION_REFUSED);
  channel_.onTerminated(from, proto::TERMINATION_REASON_UNKNOWN);

  EXPECT_EQ(listener_.events,
            (std::vector<std::string>{"connecting",
                                      "disconnected:TERMINATION_REASON_CONNECTION_REFUSED"}));
  // The second termination leaves a log line but does not replace the first reason.
  EXPECT_EQ(std::get<NetworkChannel::Disconnected>(channel_.state()).reason,
            proto::TERMINATION_REASON_CONNECTION_REFUSED);

  const std::vector<std::string> lines = test::linesWith(log.stop(), "W network_channel.cc:");
  ASSERT_EQ(lines.size(), 2u);
  const std::string expected =
      "Connection terminated: TERMINATION_REASON_CONNECTION_REFUSED from: " +
      from.toString(Location::FILE_NAME_ONLY);
  EXPECT_NE(lines[0].find(" onTerminated] " + expected), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("TERMINATION_REASON_UNKNOWN from: "), std::string::npos) << lines[1];
}

TEST_F(NetworkChannelTest, ListenerThatDisconnectsOnConnectingStopsTheConnect) {
  // This disconnect() runs inside connect(), between the report of Connecting and doConnect().
  // connect() looks at the state again after the report and returns, hence no transport call.
  listener_.on_state = [this](const NetworkChannel::State& state) {
    if (std::holds_alternative<NetworkChannel::Connecting>(state))
      channel_.disconnect();
  };
  channel_.connect(&listener_);
  EXPECT_EQ(channel_.connects, 0);
  EXPECT_EQ(listener_.events, (std::vector<std::string>{
                                  "connecting", "disconnected:TERMINATION_REASON_NORMAL_CLOSURE"}));
}

TEST_F(NetworkChannelTest, ResumeOnlyWhenConnectedAndNotReading) {
  // Ignored, as the channel is still Disconnected; the next resume() is ignored because it is only
  // Connecting.
  channel_.resume();
  channel_.connect(&listener_);
  channel_.resume();
  EXPECT_EQ(channel_.resumes, 0);

  channel_.setState(NetworkChannel::Connected{});
  // The first call sets kReading through doResume(), so the second one does nothing.
  channel_.resume();
  channel_.resume();
  EXPECT_EQ(channel_.resumes, 1);
  EXPECT_FALSE(channel_.isPaused());

  // Replaces kReading, which is what lets the next resume() through to the transport again.
  channel_.pause();
  EXPECT_TRUE(channel_.isPaused());
  channel_.resume();
  EXPECT_EQ(channel_.resumes, 2);
}

TEST_F(NetworkChannelTest, SendWakesOnlyAWaitingWriter) {
  const struct {
    CountingChannel::WriteState state;
    int wakes;
  } cases[] = {
      {CountingChannel::WriteState::kNotStarted, 0},
      {CountingChannel::WriteState::kWriting, 0},
      {CountingChannel::WriteState::kWaiting, 1},
  };
  for (const auto& c : cases) {
    CountingChannel channel;
    // The channel is never connected here: a new channel has not ended, so send() queues, and the
    // writer state alone decides about the wake-up.
    channel.setWriteState(c.state);
    channel.send(bytes("one"));
    EXPECT_EQ(channel.wakes, c.wakes) << static_cast<int>(c.state);
    // The message is queued in all three cases, whether or not the writer was woken.
    EXPECT_EQ(queued(channel), (std::vector<std::string>{"one"}));
  }
}

// No writer drains a channel that has ended: what is sent to it, directly or through the proxy,
// is freed at once instead of piling up.
TEST_F(NetworkChannelTest, SendsAfterTheEndLeaveNoQueue) {
  // Three ways into Disconnected after connect(). hasEnded() does not look at the reason, so each
  // must have the same effect.
  const struct {
    const char* name;
    void (*end)(CountingChannel&);
  } cases[] = {
      {"disconnected", [](CountingChannel& channel) { channel.disconnect(); }},
      {"terminated",
       [](CountingChannel& channel) {
         channel.onTerminated(FROM_HERE, proto::TERMINATION_REASON_REMOTE_HOST_CLOSED);
       }},
      {"failed while connecting",
       [](CountingChannel& channel) {
         channel.setState(NetworkChannel::Disconnected{proto::TERMINATION_REASON_UNKNOWN});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingChannel channel;
    RecordingListener listener;
    channel.connect(&listener);
    channel.setState(NetworkChannel::Connected{});
    // In this state a queued message would wake the writer, so a count of zero below shows that
    // neither path got that far.
    channel.setWriteState(CountingChannel::WriteState::kWaiting);
    c.end(channel);

    std::vector<uint8_t> message = bytes("after the end");
    channel.send(std::move(message));
    EXPECT_TRUE(message.empty());
    // Zero capacity shows that the channel took over the buffer itself and did not just leave it
    // with the caller.
    EXPECT_EQ(message.capacity(), 0u);
    EXPECT_TRUE(channel.writeQueue().empty());
    EXPECT_EQ(channel.wakes, 0);

    // Sent from another thread: the posted hand-over frees the pending queue, and every later
    // send posts a hand-over of its own, so nothing stays behind.
    std::shared_ptr<NetworkChannelProxy> proxy = channel.proxy();
    std::thread sender([proxy] {
      for (const char* text : {"first", "second"})
        proxy->send(bytes(text));
    });
    // Joined before the loop runs, so both messages are pending when the single posted task takes
    // over.
    sender.join();
    test::runLoopFor(loop_, 50ms);
    // A hand-over that returned without emptying the pending queue would break this step: the send
    // would find the queue non-empty and post no task.
    proxy->send(bytes("third"));
    test::runLoopFor(loop_, 50ms);
    WriteQueue left;
    // The target queue is empty, so false can only mean that nothing was pending.
    EXPECT_FALSE(proxy->reloadWriteQueue(&left));
    EXPECT_TRUE(channel.writeQueue().empty());
    EXPECT_EQ(channel.wakes, 0);
  }
}

// Messages that were queued before the end stay where they are; the pending ones still go.
TEST_F(NetworkChannelTest, ProxyFreesItsQueueAfterTheEndEvenBehindAFullWriteQueue) {
  channel_.connect(&listener_);
  channel_.setState(NetworkChannel::Connected{});
  // Keeps the write queue non-empty after the end. scheduleWrite() must therefore test hasEnded()
  // before it tests for a busy queue; in the other order "after" would stay pending.
  channel_.send(bytes("queued before"));
  channel_.disconnect();
  channel_.proxy()->send(bytes("after"));
  test::runLoopFor(loop_, 50ms);
  WriteQueue left;
  EXPECT_FALSE(channel_.proxy()->reloadWriteQueue(&left));
  EXPECT_EQ(queued(channel_), (std::vector<std::string>{"queued before"}));
}

TEST_F(NetworkChannelTest, WrittenReportCarriesTheQueueLength) {
  channel_.setListener(&listener_);
  channel_.send(bytes("a"));
  channel_.send(bytes("b"));
  // Nothing has been popped, so the report says 2: it gives the queue length as it stands.
  channel_.onMessageWritten();
  channel_.setListener(nullptr);
  channel_.onMessageWritten();
  // One entry for two calls: the second found no listener.
  EXPECT_EQ(listener_.written, (std::vector<size_t>{2}));
}

TEST_F(NetworkChannelTest, ProxySendsFromAnotherThreadArriveInOneExchange) {
  channel_.setWriteState(CountingChannel::WriteState::kWaiting);
  std::shared_ptr<NetworkChannelProxy> proxy = channel_.proxy();
  // The first send finds the pending queue empty and posts the task; the other two only append,
  // since the loop is not running yet.
  std::thread sender([proxy] {
    for (const char* text : {"first", "second", "third"})
      proxy->send(bytes(text));
  });
  sender.join();

  // The posted task has not run yet: nothing has reached the channel.
  EXPECT_TRUE(channel_.writeQueue().empty());
  test::runLoopFor(loop_, 50ms);

  EXPECT_EQ(queued(channel_), (std::vector<std::string>{"first", "second", "third"}));
  // One exchange, one wake-up.
  EXPECT_EQ(channel_.wakes, 1);
}

TEST_F(NetworkChannelTest, ProxyMessagesWaitWhileTheWriteQueueIsBusy) {
  channel_.setWriteState(CountingChannel::WriteState::kWaiting);
  // Wakes the writer, but this transport takes nothing out, so the write queue stays busy.
  channel_.send(bytes("own"));
  ASSERT_EQ(channel_.wakes, 1);
  channel_.proxy()->send(bytes("proxied"));
  test::runLoopFor(loop_, 50ms);

  EXPECT_EQ(channel_.wakes, 1);
  EXPECT_EQ(queued(channel_), (std::vector<std::string>{"own"}));
  // Refused although "proxied" is pending, because "own" is still in the write queue.
  EXPECT_FALSE(channel_.reloadWriteQueue());

  // Plays the writer that has finished "own". With the queue empty the first reload brings the
  // pending message, and the second finds nothing more.
  channel_.writeQueue().pop();
  EXPECT_TRUE(channel_.reloadWriteQueue());
  EXPECT_EQ(queued(channel_), (std::vector<std::string>{"proxied"}));
  EXPECT_FALSE(channel_.reloadWriteQueue());
}

TEST_F(NetworkChannelTest, ProxyOutlivesItsChannel) {
  std::shared_ptr<NetworkChannelProxy> proxy;
  {
    CountingChannel channel;
    proxy = channel.proxy();
  }
  // The channel's destructor has cleared the proxy's pointer, so the posted task returns without
  // touching the pending queue.
  proxy->send(bytes("dropped"));
  test::runLoopFor(loop_, 20ms);
  WriteQueue queue;
  // The message stays with the proxy and goes with it.
  EXPECT_TRUE(proxy->reloadWriteQueue(&queue));
  EXPECT_EQ(queue.size(), 1u);
}

TEST_F(NetworkChannelTest, ProxyNotOwnedBySharedPointerCannotSend) {
  // No shared_ptr owns an object on the stack, so shared_from_this() throws before a task is
  // posted.
  NetworkChannelProxy proxy(loop_.taskRunner(), &channel_);
  EXPECT_THROW(proxy.send(bytes("x")), std::bad_weak_ptr);
}

TEST_F(NetworkChannelTest, TrafficTotals) {
  channel_.addTxBytes(10);
  channel_.addTxBytes(5);
  channel_.addRxBytes(7);
  EXPECT_EQ(channel_.totalTx(), 15u);
  EXPECT_EQ(channel_.totalRx(), 7u);
}

// The speed samples on a clock that the test moves.
NetworkChannel::TimePoint g_now;
// A plain function over a global, because NowFunction is a function pointer and could not hold a
// captured clock.
NetworkChannel::TimePoint testNow() {
  return g_now;
}

TEST_F(NetworkChannelTest, SmoothedSpeeds) {
  channel_.setClockForTesting(&testNow);

  // The first sample spreads what was counted over the time since the clock's epoch.
  g_now = NetworkChannel::TimePoint(10s);
  channel_.addRxBytes(100000);
  EXPECT_EQ(channel_.speedRx(), 1000);  // 10000 B/s, a tenth of it.
  EXPECT_EQ(channel_.speedTx(), 0);

  struct Step {
    std::chrono::microseconds advance;
    int64_t bytes;
    int32_t speed;
  };
  const Step steps[] = {
      // Decay without traffic.
      {1000ms, 0, 900},
      {1000ms, 0, 810},
      // Within one millisecond: the speed stays and the bytes wait for the next sample.
      {500us, 3000, 810},
      // 1.5 ms since the last sample counts as 1 ms: 3000 B in 1 ms.
      {1000us, 0, 300729},  // 3000000 × 0.1 + 810 × 0.9
  };
  // The clock moves before the bytes are added and sampled. Without traffic a sample is 0 and nine
  // tenths of the speed remain: 1000 becomes 900, then 810.
  for (const Step& step : steps) {
    g_now += step.advance;
    channel_.addRxBytes(static_cast<size_t>(step.bytes));
    EXPECT_EQ(channel_.speedRx(), step.speed) << step.advance.count();
  }
}

TEST_F(NetworkChannelTest, SpeedFromZeroOverTwoSeconds) {
  channel_.setClockForTesting(&testNow);
  g_now = NetworkChannel::TimePoint(100s);
  // An empty sample that moves the start from the clock's epoch to 100 s. Without it the next one
  // would span 102 s and give 98 instead of 5000.
  EXPECT_EQ(channel_.speedTx(), 0);
  g_now += 2000ms;
  channel_.addTxBytes(100000);
  // 100000 bytes in 2 s are 50000 B/s, and a tenth of that is added to a speed of 0.
  EXPECT_EQ(channel_.speedTx(), 5000);
  // The rx side has its own sample.
  EXPECT_EQ(channel_.speedRx(), 0);
}

TEST_F(NetworkChannelTest, SpeedBeyondTheIntegerRangeIsClamped) {
  channel_.setClockForTesting(&testNow);
  g_now = NetworkChannel::TimePoint(100s);
  // Called only to start the sample at 100 s, so that the next one spans exactly 1 ms.
  channel_.speedRx();
  g_now += 1ms;
  // 2^40 bytes in 1 ms are about 1.1e15 B/s; even a tenth of that is far above the int32_t
  // maximum.
  channel_.addRxBytes(size_t{1} << 40);
  EXPECT_EQ(channel_.speedRx(), std::numeric_limits<int32_t>::max());
}

TEST(NetworkChannelCreateTest, PicksTheTransportFromSecure) {
  // create() checks that the current thread has an asynchronous-I/O loop, so the loop has to exist
  // first.
  MessageLoop loop(MessageLoop::TYPE_ASIO);
  proto::ConnectionConfig config;
  // With the field unset TLS is chosen, the same as for true below. The temporary shared_ptr lives
  // to the end of the statement, so the raw pointer is valid for the comparison.
  EXPECT_NE(dynamic_cast<SecureWebSocketChannel*>(NetworkChannel::create(config).get()), nullptr);
  config.set_secure(true);
  EXPECT_NE(dynamic_cast<SecureWebSocketChannel*>(NetworkChannel::create(config).get()), nullptr);
  config.set_secure(false);
  std::shared_ptr<NetworkChannel> plain = NetworkChannel::create(config);
  EXPECT_NE(dynamic_cast<PlainWebSocketChannel*>(plain.get()), nullptr);
  EXPECT_FALSE(plain->isConnected());
  EXPECT_EQ(plain->config().secure(), false);
}

}  // namespace
}  // namespace base
