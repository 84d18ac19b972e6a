/*
 * Runs a real Client on the loop thread of SessionTestBed against a WebSocketHost and checks what
 * comes out on three sides: the IPC messages to the application, the traffic at the host and the
 * lines in the log. The test body stays on its own thread and reaches the client through
 * bed_.run() and waitOnLoop(), or through ClientProxy in the last test. Status updates are read in
 * the order sent. To show that nothing further was sent, a test sends a numbered marker down the
 * same proxy and expects it as the very next message.
 */
#include "client/client.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ipc/ipc_channel.h"
#include "client/client_proxy.h"
#include "client/client_test_util.h"
#include "proto/desktop_manager_ipc.h"
#include "proto/desktop_stream.h"
#include "proto/file_manager_ipc.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/websocket_host.h"

namespace client {
namespace {

using namespace std::chrono_literals;
using test::kLocalHostConfigId;
using test::localHostConfig;
using test::SessionTestBed;
using test_support::WebSocketHost;

// A session that records what the base tells it; read on the loop's thread.
class TestClient : public Client {
 public:
  // The client gets the bed's own outgoing message, not a fresh one, so a test can plant leftovers
  // in it beforehand. The counter is optional and is not owned; it has to outlive the client.
  TestClient(SessionTestBed& bed, std::atomic<int>* destroyed = nullptr)
      : Client(bed.taskRunner(), bed.proxy(), bed.outgoing()), destroyed_(destroyed) {
    setSessionType(proto::SESSION_TYPE_DATA_TRANSFER);
  }
  // The count lets a test see the destruction once its own pointer to the client is no longer
  // usable.
  ~TestClient() override {
    if (destroyed_)
      ++*destroyed_;
  }

  void onMessageReceived(const std::vector<uint8_t>& message) override {
    received.emplace_back(message.begin(), message.end());
  }
  void onMessageWritten(size_t) override { ++written; }
  void processIpcMsg(const google::protobuf::MessageLite&) override {}
  proto::client::SessionStatisticsResponse sessionStatistics() override { return {}; }
  // Counted rather than flagged, so that a second notification would show up as 2.
  void onSessionStarted() override {
    ++started;
    if (resume_on_start)
      resumeChannel();
  }

  using Client::networkChannel;

  int started = 0;
  int written = 0;
  // Read only inside onSessionStarted(), so a change has to be made before the session starts.
  bool resume_on_start = true;
  std::vector<std::string> received;

 private:
  std::atomic<int>* destroyed_;
};

// Flattens an update into one line that can be compared whole, such as "type 8
// HANDSHAKE_STATE_SUCCESS id 0001...". A connection status takes precedence: a handshake status
// set beside it would not show in the text and needs a check of its own.
std::string statusText(const proto::client::ClientAgentIpcMessage& message) {
  if (!message.has_status_update())
    return "not a status update";
  const proto::SessionStatusUpdate& status = message.status_update().status();
  std::string text = "type " + std::to_string(message.status_update().session_type()) + " ";
  if (status.has_connection_status()) {
    text += proto::ConnectionState_Name(status.connection_status().state());
    // An unspecified reason adds nothing, so the lines for connecting and connected end with the
    // state and the id.
    if (status.connection_status().termination_reason() != proto::TERMINATION_REASON_UNSPECIFIED)
      text += " " + proto::TerminationReason_Name(status.connection_status().termination_reason());
  } else if (status.has_hadshake_status()) {
    text += proto::HandshakeStatus::HandshakeState_Name(status.hadshake_status().state());
  } else {
    text += "empty";
  }
  // An update without an id gets no " id " part, which is how the text tells a loss from the
  // updates of the pairing.
  if (!status.id().empty())
    text += " id " + status.id();
  return text;
}

// Members are destroyed in reverse order: the bed goes while the recorder still exists, so log_
// has to stay declared before bed_.
class ClientTest : public testing::Test {
 protected:
  // The client has to die on the loop's thread while the loop still runs; left to the member's
  // destructor it would die on the test's thread. A test that made no client_ resets a null
  // pointer, which is harmless.
  void TearDown() override {
    bed_.run([this] { client_.reset(); });
  }

  void makeClient() {
    bed_.run([this] { client_ = std::make_unique<TestClient>(bed_); });
  }

  // Returns as soon as start() has returned on the loop. Connecting and pairing go on afterwards,
  // so callers wait for statuses or for a state before they check anything.
  void startClient(uint16_t port) {
    bed_.run(
        [this, port] { client_->start(localHostConfig(port, proto::SESSION_TYPE_DATA_TRANSFER)); });
  }

  // The status updates up to |count|, as text.
  std::vector<std::string> readStatuses(size_t count) {
    // The result is shorter than |count| when a read yields nothing, so a caller that indexes it
    // checks the size first.
    std::vector<std::string> texts;
    while (texts.size() < count) {
      auto message = bed_.readIpc();
      if (!message)
        break;
      texts.push_back(statusText(*message));
    }
    return texts;
  }

  test_support::StderrRecorder log_;
  SessionTestBed bed_;
  std::unique_ptr<TestClient> client_;
};

// The tail of each status text that carries an id; it matches the bytes 00 to 0f that
// localHostConfig() puts into the request.
const std::string kId = std::string(" id ") + kLocalHostConfigId;

TEST_F(ClientTest, ReportsEveryStatusOfAPairedSessionAndItsLaterLoss) {
  WebSocketHost::Options options;
  options.sendCount = 1;
  options.sendSize = 5;
  options.then = WebSocketHost::Then::kDrop;
  options.dropAfter = 1;
  WebSocketHost host(options);
  makeClient();
  // Left over from an earlier notice of another session; must not travel with the updates.
  bed_.outgoing()->mutable_data_transfer()->mutable_file_transfer()->set_filename("earlier");
  startClient(host.port());

  EXPECT_EQ(readStatuses(3), (std::vector<std::string>{"type 8 CONNECTION_STATE_CONNECTING" + kId,
                                                       "type 8 CONNECTION_STATE_CONNECTED" + kId,
                                                       "type 8 HANDSHAKE_STATE_SUCCESS" + kId}));
  // The host's message is awaited before anything is sent back, because the reply below is what
  // makes the host drop the connection.
  ASSERT_TRUE(bed_.waitOnLoop([this] { return client_->received.size() == 1; }));
  bed_.run([this] {
    EXPECT_EQ(client_->started, 1);
    EXPECT_EQ(client_->state(), Client::kStarted);
    proto::ClientToHost message;
    message.mutable_extension()->set_name("hello");
    client_->sendMessage(message);
  });

  // The host drops the connection after that message: one update, with no connection id.
  auto lost = bed_.readIpc();
  ASSERT_TRUE(lost);
  EXPECT_FALSE(lost->status_update().status().has_hadshake_status());
  EXPECT_EQ(statusText(*lost), "type 8 CONNECTION_STATE_DISCONNECTED TERMINATION_REASON_" +
                                   std::string("REMOTE_HOST_CLOSED"))
      << lost->DebugString();
  // Only one message is sent by the test itself; the other of the two reached the host earlier,
  // during the pairing.
  ASSERT_TRUE(host.waitForMessages(2));
  // A lost connection alone does not stop the session: the state remains kStarted and what was
  // received is kept.
  bed_.run([this] {
    EXPECT_EQ(client_->state(), Client::kStarted);
    EXPECT_EQ(client_->received.at(0).size(), 5u);
  });
  // The marker comes straight after the loss, so the loss was reported once and not repeated.
  bed_.sendMarker(1);
  auto next = bed_.readIpc();
  ASSERT_TRUE(next);
  EXPECT_TRUE(SessionTestBed::isMarker(*next, 1)) << next->DebugString();
}

TEST_F(ClientTest, HandshakeFailureStopsTheSessionWithoutStartingIt) {
  WebSocketHost::Options options;
  options.mode = WebSocketHost::Mode::kRefusal;
  WebSocketHost host(options);
  makeClient();
  startClient(host.port());

  const std::vector<std::string> statuses = readStatuses(3);
  // Guards the index below, since readStatuses() may return fewer.
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[2], "type 8 HANDSHAKE_STATE_FAIL" + kId);
  // Polled, because the update can be read here before the loop has finished handling the failure.
  ASSERT_TRUE(bed_.waitOnLoop([this] { return client_->state() == Client::kStopped; }));
  bed_.run([this] { EXPECT_EQ(client_->started, 0); });
}

TEST_F(ClientTest, StartsOnceOnly) {
  WebSocketHost host;
  makeClient();
  startClient(host.port());
  // Takes the three updates of the first start out of the way; otherwise the marker below could
  // not be the next message.
  readStatuses(3);
  ASSERT_TRUE(bed_.waitOnLoop([this] { return client_->state() == Client::kStarted; }));
  startClient(host.port());
  EXPECT_TRUE(log_.waitFor("Client already started"));
  // The second start opened nothing.
  bed_.sendMarker(2);
  auto next = bed_.readIpc();
  ASSERT_TRUE(next);
  EXPECT_TRUE(SessionTestBed::isMarker(*next, 2)) << next->DebugString();
  // The marker shows that the second start reported nothing, and the single upgrade that it opened
  // no second connection.
  EXPECT_EQ(host.upgrades().size(), 1u);
}

TEST_F(ClientTest, StopBeforePairingRefusesTheLaterChannel) {
  WebSocketHost host;
  makeClient();
  // Both calls share one task, so no other task of the loop can run between them and the stop
  // surely precedes the end of the pairing.
  bed_.run([this, &host] {
    client_->start(localHostConfig(host.port(), proto::SESSION_TYPE_DATA_TRANSFER));
    client_->stop();
  });
  // The pairing still completes; its channel is closed and the session stays stopped.
  ASSERT_TRUE(host.waitForCloses(1));
  // 1000 is the WebSocket code for a normal closure.
  EXPECT_EQ(host.closes().at(0).code, 1000);
  bed_.run([this] {
    EXPECT_EQ(client_->started, 0);
    EXPECT_EQ(client_->state(), Client::kStopped);
    EXPECT_FALSE(client_->networkChannel());
  });
}

TEST_F(ClientTest, StopClearsTheListenerBeforeDisconnecting) {
  WebSocketHost::Options options;
  // Three messages of 100 bytes make the 300 expected both before and after the stop: the total
  // has to survive the closing of the channel.
  options.sendCount = 3;
  options.sendSize = 100;
  WebSocketHost host(options);
  makeClient();
  startClient(host.port());
  readStatuses(3);
  ASSERT_TRUE(bed_.waitOnLoop([this] { return client_->received.size() == 3; }));
  bed_.run([this] {
    // A running session already counts what its channel carried.
    EXPECT_EQ(client_->receivedBytes(), 300u);
    client_->stop();
    EXPECT_EQ(client_->state(), Client::kStopped);
    EXPECT_EQ(client_->receivedBytes(), 300u);
  });
  ASSERT_TRUE(host.waitForCloses(1));
  EXPECT_EQ(host.closes().at(0).code, 1000);
  // No DISCONNECTED update came from the closed channel.
  bed_.sendMarker(3);
  auto next = bed_.readIpc();
  ASSERT_TRUE(next);
  EXPECT_TRUE(SessionTestBed::isMarker(*next, 3)) << next->DebugString();
  // A repeated stop is harmless and shows only as a log line.
  bed_.run([this] { client_->stop(); });
  EXPECT_TRUE(log_.waitFor("Client already stopped"));
}

TEST_F(ClientTest, DestroyingAStartedSessionStopsIt) {
  WebSocketHost host;
  makeClient();
  startClient(host.port());
  readStatuses(3);
  ASSERT_TRUE(bed_.waitOnLoop([this] { return client_->state() == Client::kStarted; }));
  // No stop() is called here; the normal closure seen by the host has to come from the destructor.
  bed_.run([this] { client_.reset(); });
  ASSERT_TRUE(host.waitForCloses(1));
  EXPECT_EQ(host.closes().at(0).code, 1000);
  // Waiting for the destructor's line first makes the zero count below meaningful: a line logged
  // before it would already be there.
  EXPECT_TRUE(log_.waitFor("Dtor"));
  EXPECT_EQ(log_.count("Client already stopped"), 0u);
}

TEST_F(ClientTest, WritesWithoutAChannelAreDropped) {
  makeClient();
  // The client was never started. Each of the three calls logs the line once, hence the 3 in the
  // wait below.
  bed_.run([this] {
    proto::ClientToHost message;
    client_->sendMessage(message);
    EXPECT_EQ(client_->speedRx(), 0);
    EXPECT_EQ(client_->speedTx(), 0);
  });
  EXPECT_TRUE(log_.waitFor("Channel not initialized", 3));
}

// An envelope of exactly |size| bytes whose one string, set by |fill|, makes up the size.
proto::client::ClientAgentIpcMessage envelopeOfSize(
    size_t size,
    const std::function<void(proto::client::ClientAgentIpcMessage*, std::string)>& fill) {
  // The bytes around the string are not known in advance, so the first try uses |size| itself and
  // the excess is then taken off. If 1000 characters give 1006 bytes, the next try uses 994 and
  // gives 1000.
  proto::client::ClientAgentIpcMessage message;
  int64_t length = static_cast<int64_t>(size);
  for (int attempt = 0; attempt < 4; ++attempt) {
    message.Clear();
    fill(&message, std::string(static_cast<size_t>(length), 'x'));
    const int64_t got = static_cast<int64_t>(message.ByteSizeLong());
    if (got == static_cast<int64_t>(size))
      break;
    // The difference is signed and may be positive: a shorter string can need a shorter length
    // prefix, which leaves the message too small and makes the next try longer.
    length += static_cast<int64_t>(size) - got;
  }
  // Catches a size that the four tries did not reach.
  EXPECT_EQ(message.ByteSizeLong(), size);
  return message;
}

// A message to the application that the IPC channel would refuse never reaches it: it is dropped
// with a line naming it, and the channel, and what follows, go on.
TEST_F(ClientTest, MessagesOverTheIpcLimitAreDroppedAndTheChannelStaysUp) {
  using Envelope = proto::client::ClientAgentIpcMessage;
  constexpr size_t kLimit = base::IpcChannel::kMaxMessageSize;
  auto config = [](Envelope* m, std::string s) {
    m->mutable_desktop_manager()->mutable_config_request()->set_extensions(std::move(s));
  };
  auto cursor = [](Envelope* m, std::string s) {
    m->mutable_desktop_manager()->mutable_cursor_shape()->set_data(std::move(s));
  };
  auto files = [](Envelope* m, std::string s) {
    m->mutable_file_manager()->set_type(proto::client::FILE_TASK_TYPE_FILE_LIST);
    m->mutable_file_manager()->set_data(std::move(s));
  };
  auto transfer = [](Envelope* m, std::string s) {
    m->mutable_data_transfer()->mutable_file_transfer()->set_filename(std::move(s));
  };
  auto status = [](Envelope* m, std::string s) {
    m->mutable_status_update()->mutable_status()->set_id(std::move(s));
  };
  // The names have to match the drop line exactly: those under desktop_manager include the inner
  // message, the others stop at the outer field. A message of exactly kLimit bytes passes and one
  // byte more is refused.
  const struct {
    const char* name;
    size_t size;
    std::function<void(Envelope*, std::string)> fill;
    bool delivered;
  } cases[] = {
      {"desktop_manager.config_request", kLimit, config, true},
      {"desktop_manager.config_request", kLimit + 1, config, false},
      {"desktop_manager.config_request", kLimit + 5, config, false},
      {"desktop_manager.cursor_shape", kLimit + 1, cursor, false},
      {"file_manager", kLimit + 1, files, false},
      {"data_transfer", kLimit + 1, transfer, false},
      {"status_update", kLimit + 1, status, false},
  };
  makeClient();
  uint64_t marker = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.size);
    const Envelope message = envelopeOfSize(c.size, c.fill);
    const std::string line = "Message to the App dropped: " + std::string(c.name) + " of " +
                             std::to_string(c.size) + " bytes";
    const size_t before = log_.count(line);
    bed_.run([&] { client_->sendIpcMessage(message); });
    // Sent after the message in each case: it arrives second when the message is delivered and
    // first when it is dropped. A new number per case keeps an earlier marker from being taken for
    // this one.
    bed_.sendMarker(++marker);
    if (c.delivered) {
      auto whole = bed_.readIpc();
      ASSERT_TRUE(whole);
      EXPECT_EQ(whole->ByteSizeLong(), c.size);
      EXPECT_EQ(whole->desktop_manager().config_request().extensions().size(),
                message.desktop_manager().config_request().extensions().size());
    } else {
      EXPECT_TRUE(log_.waitFor(line, before + 1)) << log_.text();
    }
    auto next = bed_.readIpc();
    ASSERT_TRUE(next);
    EXPECT_TRUE(SessionTestBed::isMarker(*next, marker)) << next->ByteSizeLong();
  }
  EXPECT_EQ(log_.count("Error in IPC channel"), 0u);
}

// Once the channel is closed or lost nothing drains its queue: later host messages are dropped,
// with one line per session.
TEST_F(ClientTest, HostMessagesAfterAStopOrALossAreDroppedWithOneLine) {
  constexpr char kDropped[] = "Channel not connected; messages to the host are dropped";
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "lost" : "stopped");
    WebSocketHost::Options options;
    if (lost) {
      options.then = WebSocketHost::Then::kDrop;
      options.dropAfter = 1;
    }
    WebSocketHost host(options);
    // Both rounds write to the same recorder, so the second one has to count from what the first
    // left behind.
    const size_t lines = log_.count(kDropped);
    makeClient();
    startClient(host.port());
    ASSERT_EQ(readStatuses(3).size(), 3u);
    ASSERT_TRUE(bed_.waitOnLoop([this] { return client_->state() == Client::kStarted; }));
    auto send = [this](int count) {
      bed_.run([this, count] {
        for (int i = 0; i < count; ++i) {
          proto::ClientToHost message;
          message.mutable_extension()->set_name("n" + std::to_string(i));
          client_->sendMessage(message);
        }
      });
    };
    send(1);
    ASSERT_TRUE(host.waitForMessages(2));
    if (lost) {
      // Reading the loss makes sure that the client has noticed it; messages sent earlier could
      // still be accepted for the channel.
      const std::vector<std::string> loss = readStatuses(1);
      ASSERT_EQ(loss.size(), 1u);
      // Finding the text at position 0 is a prefix test, which leaves the termination reason open.
      EXPECT_EQ(loss[0].rfind("type 8 CONNECTION_STATE_DISCONNECTED", 0), 0u) << loss[0];
    } else {
      bed_.run([this] { client_->stop(); });
    }
    // Ten messages in two separate tasks still have to add just one line.
    send(5);
    send(5);
    EXPECT_TRUE(log_.waitFor(kDropped, lines + 1));
    // Destroyed before the final count, so that lines logged on the way out are counted too.
    bed_.run([this] { client_.reset(); });
    EXPECT_EQ(log_.count(kDropped), lines + 1);
    EXPECT_EQ(host.messages().size(), 2u);
  }
}

// The proxy is driven from the test's thread; the client lives and dies on the loop's.
TEST_F(ClientTest, ProxyStartsAndDestroysTheClientOnItsThread) {
  WebSocketHost host;
  std::atomic<int> destroyed = 0;
  std::unique_ptr<TestClient> made;
  bed_.run([&] { made = std::make_unique<TestClient>(bed_, &destroyed); });
  // Ownership moves into the proxy below; this pointer is good only until that block ends.
  TestClient* raw = made.get();
  {
    ClientProxy proxy(bed_.taskRunner(), std::move(made));
    proxy.start(localHostConfig(host.port(), proto::SESSION_TYPE_DATA_TRANSFER));
    readStatuses(3);
    ASSERT_TRUE(bed_.waitOnLoop([raw] { return raw->started == 1; }));
  }
  // Leaving the block destroyed the proxy, but the client may die in a later task of the loop, so
  // the count is polled.
  ASSERT_TRUE(bed_.waitOnLoop([&] { return destroyed == 1; }));
  ASSERT_TRUE(host.waitForCloses(1));
}

}  // namespace
}  // namespace client
