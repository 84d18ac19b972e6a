/*
 * Runs real connection attempts against a local WebSocket host and checks what the session hears,
 * in which order, and when peers and channels die. RecordingDelegate turns each callback into a
 * line of text, so a whole attempt can be compared with a list of strings. The fixture owns the
 * message loop, the recording and the manager; a test starts attempts through the manager and then
 * runs the loop until the recording shows the expected point. Tests that loop over cases replace
 * the recording first, then make a new manager, and reset that manager while the case's host still
 * exists.
 */
#include "base/peer/peer_manager.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory/byte_array.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_test_util.h"
#include "base/peer/peer.h"
#include "tests/support/free_port.h"
#include "tests/support/websocket_host.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test_support::WebSocketHost;

// The id text of the bytes 0x00 to 0x0f. State reports for configurations from test::hostConfig()
// are expected to carry it.
constexpr char kRequestId[] = "00010203-0405-0607-0809-0a0b0c0d0e0f";

// What a session hears from its peer manager, as text: "CONNECTING", "CONNECTED",
// "DISCONNECTED <reason>", "SUCCESS", "FAIL", "FAIL <error>", and "handover connected" or
// "handover disconnected"; with the update's id beside each status.
class RecordingDelegate : public PeerManager::Delegate {
 public:
  // An update is read as a connection status if it has one and as a handshake status otherwise, so
  // each call adds one event and one id.
  void onSessionStatusUpdate(const proto::SessionStatusUpdate& update) override {
    updates.push_back(update);
    ids.push_back(update.id());
    if (update.has_connection_status()) {
      const proto::ConnectionStatus& status = update.connection_status();
      switch (status.state()) {
        case proto::CONNECTION_STATE_CONNECTING:
          events.push_back("CONNECTING");
          break;
        case proto::CONNECTION_STATE_CONNECTED:
          events.push_back("CONNECTED");
          break;
        // Every other state is recorded as a disconnection, with the reason's name appended, so a
        // wrong reason fails the comparison as well.
        default:
          events.push_back("DISCONNECTED " +
                           proto::TerminationReason_Name(status.termination_reason()));
          break;
      }
      return;
    }
    const proto::HandshakeStatus& status = update.hadshake_status();
    if (status.state() == proto::HandshakeStatus::HANDSHAKE_STATE_SUCCESS) {
      events.push_back("SUCCESS");
      return;
    }
    EXPECT_EQ(status.state(), proto::HandshakeStatus::HANDSHAKE_STATE_FAIL);
    // An error that was never set reads as HANDSHAKE_ERROR_NONE. It gets the bare "FAIL", which
    // keeps it apart from an explicit HANDSHAKE_ERROR_UNKNOWN.
    if (status.error() == proto::HandshakeStatus::HANDSHAKE_ERROR_NONE) {
      events.push_back("FAIL");
      return;
    }
    events.push_back("FAIL " + proto::HandshakeStatus::HandshakeError_Name(status.error()));
  }

  void onPairingComplete(std::shared_ptr<NetworkChannel> channel) override {
    events.push_back(channel->isConnected() ? "handover connected" : "handover disconnected");
    // Counted during the call, to show whether the manager had already taken the finished peer off
    // its list.
    peers_at_handover.push_back(manager ? manager->peerCount() : 0);
    // Stored before on_handover runs, since the callback is given the stored element. The
    // recording keeps the channel alive after its peer is gone.
    channels.push_back(std::move(channel));
    if (on_handover)
      on_handover(channels.back());
  }

  bool handedOver(size_t count = 1) const { return channels.size() >= count; }

  PeerManager* manager = nullptr;
  std::vector<std::string> events;
  std::vector<std::string> ids;
  std::vector<proto::SessionStatusUpdate> updates;
  std::vector<size_t> peers_at_handover;
  std::vector<std::shared_ptr<NetworkChannel>> channels;
  // Optional hook that lets a test act as the session at the moment of the hand-over.
  std::function<void(const std::shared_ptr<NetworkChannel>&)> on_handover;
};

class PeerManagerTest : public testing::Test {
 protected:
  void SetUp() override { test::trustedCertificates(); }
  void TearDown() override {
    // The manager goes first, so that unfinished peers detach their channels while the delegate
    // still exists. Channels already handed over may still point to a listener that was local to a
    // test, so they are detached too.
    manager_.reset();
    for (const auto& channel : delegate_.channels)
      channel->setListener(nullptr);
  }

  void makeManager() {
    manager_ = std::make_unique<PeerManager>(loop_.taskRunner(), &delegate_);
    // Must follow any reassignment of delegate_, which sets this pointer back to null. The manager
    // itself holds the address of the member, and that address stays the same when the recording
    // is replaced.
    delegate_.manager = manager_.get();
  }

  bool runUntil(std::function<bool()> condition, std::chrono::milliseconds timeout = 30s) {
    return test::runLoopUntil(loop_, std::move(condition), timeout);
  }

  // Members are destroyed in reverse order: the manager, then the recording with its channels, and
  // last the loop whose task runner the manager uses.
  MessageLoop loop_{MessageLoop::TYPE_ASIO};
  RecordingDelegate delegate_;
  std::unique_ptr<PeerManager> manager_;
};

TEST(PeerTest, ConnectionIdText) {
  // Built byte by byte because its first byte is NUL, at which a string made from a plain literal
  // would end.
  std::string sixteen;
  for (char i = 0; i < 16; ++i)
    sixteen.push_back(i);
  // The 0xff row covers bytes that are negative where char is signed; without the unsigned cast
  // they would index outside the digit table.
  const struct {
    std::string id;
    const char* text;
  } cases[] = {
      {sixteen, "00010203-0405-0607-0809-0a0b0c0d0e0f"},
      {std::string(16, '\xff'), "ffffffff-ffff-ffff-ffff-ffffffffffff"},
      {"", "00000000-0000-0000-0000-000000000000"},
      // Short ids do not read beyond their bytes; the missing ones read as zero.
      {"\xab\xcd", "abcd0000-0000-0000-0000-000000000000"},
      // Longer ids use their first 16 bytes.
      {sixteen + "\x10\x11", "00010203-0405-0607-0809-0a0b0c0d0e0f"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Peer::connectionIdText(c.id), c.text) << toHex(fromStdString(c.id));
}

// One host behaviour and the complete list of events it must lead to. The list is compared for
// equality, so a missing, extra or reordered event fails the case.
struct ReportCase {
  const char* name;
  // How the host behaves; none: nothing listens on the port.
  std::optional<WebSocketHost::Options> host;
  bool secure;
  std::vector<std::string> events;
};

WebSocketHost::Options hostWith(WebSocketHost::Mode mode) {
  WebSocketHost::Options options;
  options.mode = mode;
  return options;
}

// Describes a refusing host. Without a code the error carries only a message, and with_error false
// leaves the error out altogether. The result is a plain number so that a case can also send one
// the enum does not declare, as "undeclared result" does with 7.
WebSocketHost::Options refusal(std::optional<int> code, bool with_error = true, int result = 1) {
  WebSocketHost::Options options = hostWith(WebSocketHost::Mode::kRefusal);
  options.errorCode = code;
  options.withError = with_error;
  options.result = result;
  options.errorMessage = code ? "" : "only a message";
  return options;
}

WebSocketHost::Options withCertificate(WebSocketHost::Options options,
                                       const std::string& cert,
                                       const std::string& key) {
  options.tlsCert = cert;
  options.tlsKey = key;
  return options;
}

std::vector<ReportCase> reportCases() {
  const test_support::TestCertificates& certificates = test::trustedCertificates();
  WebSocketHost::Options big = hostWith(WebSocketHost::Mode::kGarbage);
  // One byte more than 16 MiB, 16777217 bytes, so the answer is just over the size in the case's
  // name.
  big.garbageSize = 16 * 1024 * 1024 + 1;
  WebSocketHost::Options reset = hostWith(WebSocketHost::Mode::kTcpDrop);
  reset.reset = true;

  const std::vector<std::string> refused = {"CONNECTING", "CONNECTED"};
  // A response arrived, so the peer reports a handshake status and then hands over. No
  // DISCONNECTED line is expected even though the peer disconnects the channel, because it clears
  // the listener first.
  auto refusedWith = [&](const std::string& result) {
    std::vector<std::string> events = refused;
    events.push_back(result);
    events.push_back("handover disconnected");
    return events;
  };
  const std::vector<std::string> after_request = {"CONNECTING", "CONNECTED"};
  // The connection was up but ended without a usable response. The last status is then the
  // channel's own Disconnected state, and no handshake status is reported.
  auto failedAfterRequest = [&](const std::string& reason) {
    std::vector<std::string> events = after_request;
    events.push_back("DISCONNECTED " + reason);
    events.push_back("handover disconnected");
    return events;
  };
  // The channel never got as far as Connected, so CONNECTED must be missing from the list.
  auto failedBeforeRequest = [](const std::string& reason) {
    return std::vector<std::string>{"CONNECTING", "DISCONNECTED " + reason,
                                    "handover disconnected"};
  };

  // Codes 2 and 9 both end in the peer's default branch and give the same error. The two garbage
  // cases end differently: the short answer reaches the peer, fails to parse and is reported as a
  // failed handshake, while the one over 16 MiB ends as a disconnection of the channel.
  return {
      {"accepted",
       hostWith(WebSocketHost::Mode::kSuccess),
       false,
       {"CONNECTING", "CONNECTED", "SUCCESS", "handover connected"}},
      {"accepted over TLS",
       withCertificate(hostWith(WebSocketHost::Mode::kSuccess), certificates.serverCert(),
                       certificates.serverKey()),
       true,
       {"CONNECTING", "CONNECTED", "SUCCESS", "handover connected"}},
      {"refused, incompatible", refusal(1), false,
       refusedWith("FAIL HANDSHAKE_ERROR_INCOMPATIBLE_PROTOCOL")},
      {"refused, unknown", refusal(2), false, refusedWith("FAIL HANDSHAKE_ERROR_UNKNOWN")},
      {"refused, undeclared code", refusal(9), false, refusedWith("FAIL HANDSHAKE_ERROR_UNKNOWN")},
      {"refused, error with only a message", refusal(std::nullopt), false,
       refusedWith("FAIL HANDSHAKE_ERROR_PEER_TIMEOUT")},
      {"refused without an error", refusal(2, false), false, refusedWith("FAIL")},
      {"undeclared result", refusal(2, true, 7), false,
       refusedWith("FAIL HANDSHAKE_ERROR_UNKNOWN")},
      {"response that does not parse", hostWith(WebSocketHost::Mode::kGarbage), false,
       refusedWith("FAIL HANDSHAKE_ERROR_UNKNOWN")},
      {"connection refused", std::nullopt, false,
       failedBeforeRequest("TERMINATION_REASON_CONNECTION_REFUSED")},
      {"upgrade never answered", hostWith(WebSocketHost::Mode::kUpgradeStall), false,
       failedBeforeRequest("TERMINATION_REASON_SOCKET_TIMEOUT")},
      {"silent registration", hostWith(WebSocketHost::Mode::kSilence), false,
       failedAfterRequest("TERMINATION_REASON_SOCKET_TIMEOUT")},
      {"self-signed certificate",
       withCertificate(hostWith(WebSocketHost::Mode::kSuccess), certificates.selfSignedCert(),
                       certificates.selfSignedKey()),
       true, failedBeforeRequest("TERMINATION_REASON_UNKNOWN")},
      {"certificate for another name",
       withCertificate(hostWith(WebSocketHost::Mode::kSuccess), certificates.otherNameCert(),
                       certificates.otherNameKey()),
       true, failedBeforeRequest("TERMINATION_REASON_UNKNOWN")},
      {"WebSocket close before the response", hostWith(WebSocketHost::Mode::kClose), false,
       failedAfterRequest("TERMINATION_REASON_REMOTE_HOST_CLOSED")},
      {"TCP dropped before the response", hostWith(WebSocketHost::Mode::kTcpDrop), false,
       failedAfterRequest("TERMINATION_REASON_REMOTE_HOST_CLOSED")},
      {"TCP reset before the response", reset, false,
       failedAfterRequest("TERMINATION_REASON_REMOTE_HOST_CLOSED")},
      {"answer over 16 MiB", big, false, failedAfterRequest("TERMINATION_REASON_UNKNOWN")},
  };
}

TEST_F(PeerManagerTest, ReportOrders) {
  for (const ReportCase& c : reportCases()) {
    SCOPED_TRACE(c.name);
    // The cases that end by the connect limit get a short one; the others keep the product's.
    const bool times_out =
        std::find(c.events.begin(), c.events.end(),
                  "DISCONNECTED TERMINATION_REASON_SOCKET_TIMEOUT") != c.events.end();
    // Lives for one pass of the loop, so the short limit does not carry over into the next case.
    std::optional<test::ScopedTimeouts> timeouts;
    if (times_out)
      timeouts.emplace(1s);
    std::unique_ptr<WebSocketHost> host;
    uint16_t port = 0;
    if (c.host) {
      host = std::make_unique<WebSocketHost>(*c.host);
      port = host->port();
    } else {
      // No host is started here; the attempt goes to a port that was just found free, so the
      // connection should be refused.
      port = test_support::probeFreePort();
    }
    delegate_ = RecordingDelegate();
    makeManager();
    LogCapture log;

    manager_->addConnectionConfig(test::hostConfig("localhost", port, c.secure));
    // The wait of 60 seconds is longer than the 30-second connect limit that the other cases keep.
    ASSERT_TRUE(runUntil([&] { return delegate_.handedOver(); }, 60s));
    // Nothing follows the hand-over, a failed handshake's disconnection included.
    test::runLoopFor(loop_, 100ms);
    EXPECT_EQ(delegate_.events, c.events);

    // State reports carry the request's id; here the response's id is the same.
    for (const std::string& id : delegate_.ids)
      EXPECT_EQ(id, kRequestId);
    const std::string lines = log.stop();
    // The oversized answer uses the same mode but never reaches the peer's parser, so only the
    // case with garbageSize 0 may log the parse error, and exactly once.
    const bool garbage =
        c.host && c.host->mode == WebSocketHost::Mode::kGarbage && c.host->garbageSize == 0;
    EXPECT_EQ(test::linesWith(lines, "Invalid message from server").size(), garbage ? 1u : 0u);

    // A refused registration closes the WebSocket normally.
    if (c.host && c.host->mode == WebSocketHost::Mode::kRefusal) {
      // The hand-over comes before the host has seen the close, so the loop has to go on running
      // until the host records it.
      ASSERT_TRUE(runUntil([&] { return !host->closes().empty(); }));
      EXPECT_EQ(host->closes().at(0).code, 1000);
    }
    // The manager is a member while the host is local to this pass; without the reset it would
    // outlive the host.
    manager_.reset();
  }
}

TEST_F(PeerManagerTest, HandshakeReportCarriesTheResponsesId) {
  const struct {
    WebSocketHost::Mode mode;
    const char* event;
  } cases[] = {{WebSocketHost::Mode::kSuccess, "SUCCESS"},
               {WebSocketHost::Mode::kRefusal, "FAIL HANDSHAKE_ERROR_UNKNOWN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    WebSocketHost::Options options = hostWith(c.mode);
    // Differs from the request's id on purpose; with equal ids the test could not tell which of
    // the two was reported.
    options.responseId = std::string(16, '\x5a');
    WebSocketHost host(options);
    delegate_ = RecordingDelegate();
    makeManager();
    LogCapture log;

    manager_->addConnectionConfig(test::hostConfig("localhost", host.port(), false));
    ASSERT_TRUE(runUntil([&] { return delegate_.handedOver(); }));
    // Two connection states, one handshake result and the hand-over. The hand-over carries no id,
    // which is why ids has three entries and events has four.
    ASSERT_EQ(delegate_.events.size(), 4u);
    EXPECT_EQ(delegate_.events[2], c.event);
    EXPECT_EQ(delegate_.ids, (std::vector<std::string>{kRequestId, kRequestId,
                                                       "5a5a5a5a-5a5a-5a5a-5a5a-5a5a5a5a5a5a"}));
    const char* result = c.mode == WebSocketHost::Mode::kSuccess ? "OK" : "ERR";
    EXPECT_EQ(test::linesWith(log.stop(), std::string("Handshake result: ") + result +
                                              " connection id: 5a5a5a5a-5a5a-5a5a-5a5a-"
                                              "5a5a5a5a5a5a")
                  .size(),
              1u);
    manager_.reset();
  }
}

TEST_F(PeerManagerTest, FailureWithoutAnErrorSerialisesAsStateOnly) {
  WebSocketHost host(refusal(2, false));
  makeManager();
  manager_->addConnectionConfig(test::hostConfig("localhost", host.port(), false));
  ASSERT_TRUE(runUntil([&] { return delegate_.handedOver(); }));
  // CONNECTING, CONNECTED and the failed handshake, so index 2 is the handshake update.
  ASSERT_EQ(delegate_.updates.size(), 3u);
  // The two bytes hold the state field alone. An error field that had been set explicitly, even to
  // a value the recording shows the same way, could add bytes here.
  EXPECT_EQ(toHex(serialize(delegate_.updates[2].hadshake_status())), "0803");
}

// The session that takes the channel over: it becomes the listener and resumes it; a later loss
// of the connection reaches it, not the peer.
TEST_F(PeerManagerTest, SessionTakesTheConnectedChannel) {
  // Each row gives the size of the one message the host sends after accepting, what the host does
  // next, and the last event the session must see.
  const struct {
    const char* name;
    size_t size;
    WebSocketHost::Then then;
    const char* end;
  } cases[] = {
      {"dropped TCP", 100, WebSocketHost::Then::kDrop,
       "disconnected:TERMINATION_REASON_REMOTE_HOST_CLOSED"},
      {"message over 16 MiB", 16 * 1024 * 1024 + 1, WebSocketHost::Then::kHold,
       "disconnected:TERMINATION_REASON_UNKNOWN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode keeps its default, which has to accept the registration: the events expected below
    // include SUCCESS.
    WebSocketHost::Options options;
    options.sendCount = 1;
    options.sendSize = c.size;
    options.then = c.then;
    WebSocketHost host(options);
    delegate_ = RecordingDelegate();
    makeManager();
    test::RecordingListener session;
    // The peer has cleared the listener by now. The session sets itself before it calls resume(),
    // so that whatever the channel delivers from then on finds a listener.
    delegate_.on_handover = [&](const std::shared_ptr<NetworkChannel>& channel) {
      channel->setListener(&session);
      channel->resume();
    };

    manager_->addConnectionConfig(test::hostConfig("localhost", host.port(), false));
    // Waits for the session's own disconnection, which comes after the hand-over.
    ASSERT_TRUE(runUntil([&] { return session.disconnected(); }, 60s));
    EXPECT_EQ(session.events.back(), c.end);
    // The loss of the connection adds no line here, which shows that the peer and the manager no
    // longer hear the channel.
    EXPECT_EQ(delegate_.events, (std::vector<std::string>{"CONNECTING", "CONNECTED", "SUCCESS",
                                                          "handover connected"}));
    manager_.reset();
  }
}

// Of three attempts one stays open, one is refused and one succeeds. The two that finish may do so
// in either order, so the checks below do not depend on it.
TEST_F(PeerManagerTest, FinishedPeersLeaveTheListBeforeTheHandOverAndDieLater) {
  WebSocketHost silent(hostWith(WebSocketHost::Mode::kSilence));
  WebSocketHost accepting(hostWith(WebSocketHost::Mode::kSuccess));
  const uint16_t refused_port = test_support::probeFreePort();
  makeManager();
  LogCapture log;

  // How many peers had been deleted when each hand-over came.
  std::vector<size_t> deleted_at_handover;
  delegate_.on_handover = [&](const std::shared_ptr<NetworkChannel>&) {
    // Relies on the destructor's log line, with the function's name in front of the message, to
    // count deleted peers.
    deleted_at_handover.push_back(test::linesWith(log.text(), " ~Peer] Dtor").size());
  };

  manager_->addConnectionConfig(test::hostConfig("localhost", silent.port(), false));
  manager_->addConnectionConfig(test::hostConfig("127.0.0.1", refused_port, false));
  manager_->addConnectionConfig(test::hostConfig("localhost", accepting.port(), false));
  EXPECT_EQ(manager_->peerCount(), 3u);

  ASSERT_TRUE(runUntil([&] { return delegate_.handedOver(2); }));
  // Each hand-over comes after its peer left the list; the silent one stays.
  EXPECT_EQ(delegate_.peers_at_handover, (std::vector<size_t>{2, 1}));
  EXPECT_EQ(manager_->peerCount(), 1u);
  // One channel comes from the refused attempt and the other from the accepted one, so exactly one
  // is connected, whichever arrived first.
  EXPECT_NE(delegate_.channels[0]->isConnected(), delegate_.channels[1]->isConnected());

  // The finished peers are deleted on later tasks, never inside their own calls.
  test::runLoopFor(loop_, 50ms);
  const std::string lines = log.stop();
  // The silent peer is still owned by the manager, so its destructor must not show up yet.
  EXPECT_EQ(test::linesWith(lines, " ~Peer] Dtor").size(), 2u) << lines;
  ASSERT_EQ(deleted_at_handover.size(), 2u);
  // At the first hand-over the deletion has only been queued, so nothing is gone. By the second,
  // the first peer may have been deleted in between, but the second is still inside its own call;
  // hence at most one.
  EXPECT_EQ(deleted_at_handover[0], 0u);
  EXPECT_LE(deleted_at_handover[1], 1u);
}

// Resets the manager while an attempt is at one of two stages, with the upgrade unanswered or the
// registration unanswered, and expects the channel to go away without a word to the delegate.
TEST_F(PeerManagerTest, DroppingThePeersEndsTheirAttemptsAtOnce) {
  const WebSocketHost::Mode modes[] = {WebSocketHost::Mode::kUpgradeStall,
                                       WebSocketHost::Mode::kSilence};
  for (WebSocketHost::Mode mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    WebSocketHost host(hostWith(mode));
    delegate_ = RecordingDelegate();
    makeManager();
    LogCapture log;

    manager_->addConnectionConfig(test::hostConfig("localhost", host.port(), false));
    // Makes sure the attempt has reached the intended stage: the host has seen the upgrade and, in
    // the silent case, a message as well.
    ASSERT_TRUE(runUntil([&] {
      return !host.upgrades().empty() &&
             (mode != WebSocketHost::Mode::kSilence || !host.messages().empty());
    }));
    const size_t heard = delegate_.events.size();

    // With the product's 30-second limit in force, the channel must end well before it.
    const auto begin = std::chrono::steady_clock::now();
    // Destroys the peer, whose destructor detaches and disconnects its channel.
    manager_.reset();
    // The channel's destructor line proves that nothing still holds a reference to it. The loop
    // must run meanwhile, since the channel may end on later tasks.
    ASSERT_TRUE(runUntil(
        [&] { return !test::linesWith(log.text(), " ~NetworkChannel] Dtor").empty(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    // Only the silent host completed the upgrade, so only there is a WebSocket close expected.
    if (mode == WebSocketHost::Mode::kSilence) {
      ASSERT_TRUE(runUntil([&] { return !host.closes().empty(); }, 10s));
    }
    // The peer detached its channel before disconnecting it, so no event may have been added since
    // the manager was reset.
    EXPECT_EQ(delegate_.events.size(), heard);
    // Giving up an attempt is not to be logged as a failed connection.
    EXPECT_TRUE(test::linesWith(log.stop(), "Failed to establish a connection").empty());
  }
}

}  // namespace
}  // namespace base
