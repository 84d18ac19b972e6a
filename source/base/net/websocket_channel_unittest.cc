/*
 * Drives channels against a WebSocketHost over plain TCP, TLS and proxies, and compares what the
 * listener heard, what the host received and what was logged. A test starts a host, makes a
 * configuration for its port, calls start() and then runs the message loop until a condition
 * holds, because the channel advances only while that loop runs. Parameterised fixtures repeat
 * cases for both transports. HeldLookups replaces the process-wide lookup function so that a name
 * lookup can be stalled. Many tests finish by dropping the channel and waiting for a weak pointer
 * to expire, which shows that no coroutine still holds it.
 */
#include "base/net/websocket_channel.h"

#include <netdb.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include "base/memory/byte_array.h"
#include "base/message_loop/message_loop.h"
#include "base/net/base_connection.h"
#include "base/net/network_channel_proxy.h"
#include "base/net/network_test_util.h"
#include "base/net/ssl_context.h"
#include "tests/support/dante_launcher.h"
#include "tests/support/free_port.h"
#include "tests/support/microsocks_launcher.h"
#include "tests/support/proxy_launcher.h"
#include "tests/support/record_file.h"
#include "tests/support/squid_launcher.h"
#include "tests/support/websocket_host.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::RecordingListener;
using test_support::WebSocketHost;

// 16777216 bytes, equal to the channel's kMaxMessageSize. That constant is local to the channel's
// source, so a change there has to be repeated here.
constexpr size_t kMaxMessage = 16 * 1024 * 1024;

// The host's pattern: byte i is i % 251.
std::vector<uint8_t> pattern(size_t size) {
  // For example, pattern(1000) ends with 999 % 251 = 246. The period is not a power of two, so
  // data displaced by a buffer of such a size does not match.
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

// Copies by range, so zero bytes in a binary message are kept and the length stays the same.
std::string text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Whether something accepts TCP on [::1]:port.
bool ipv6LoopbackAccepts(uint16_t port) {
  // The connect is synchronous, so this private context never has to run. The error_code overload
  // turns a machine without IPv6 into false rather than an exception.
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket socket(context);
  boost::system::error_code error;
  socket.connect({boost::asio::ip::make_address("::1"), port}, error);
  return !error;
}

// Holds one loop, one listener and the current channel. A test that loops over cases assigns a new
// listener before each start(), so that its events are counted from zero.
class WebSocketChannelTest : public testing::Test {
 protected:
  // sslContext() loads the trust store once, on first use, and keeps it for the process. The test
  // certificates are therefore prepared before a test can create its first channel.
  void SetUp() override { test::trustedCertificates(); }

  // A plain host leaves the certificate and key fields at their defaults; only a secure one gets
  // the trusted pair.
  static WebSocketHost::Options hostOptions(bool secure) {
    WebSocketHost::Options options;
    if (secure) {
      options.tlsCert = test::trustedCertificates().serverCert();
      options.tlsKey = test::trustedCertificates().serverKey();
    }
    return options;
  }

  // Replaces the fixture's channel and begins connecting. The listener gets "connecting" as its
  // first event, before the coroutine has reached the network.
  void start(const proto::ConnectionConfig& config) {
    // A channel of an earlier case reports to nobody.
    if (channel_)
      channel_->setListener(nullptr);
    // Dropping the fixture's reference need not destroy the old channel, since its coroutines hold
    // references until they end. That is why its listener is detached first.
    channel_ = NetworkChannel::create(config);
    channel_->connect(&listener_);
  }

  // Waiting has to go through the loop: a plain sleep would also stop the coroutines that are
  // meant to make the condition true.
  bool runUntil(std::function<bool()> condition, std::chrono::milliseconds timeout = 30s) {
    return test::runLoopUntil(loop_, std::move(condition), timeout);
  }
  bool runUntilDisconnected(std::chrono::milliseconds timeout = 30s) {
    return runUntil([this] { return listener_.disconnected(); }, timeout);
  }
  // Three events mark a completed registration: connecting, connected and the response message. An
  // attempt that fails before Connected yields only two, so waiting for three then runs into the
  // time limit instead of passing.
  bool runUntilEvents(size_t count, std::chrono::milliseconds timeout = 30s) {
    return runUntil([this, count] { return listener_.events.size() >= count; }, timeout);
  }

  // Declared first and so destroyed last: the fixture's channel reference and then the listener go
  // while the loop still exists.
  MessageLoop loop_{MessageLoop::TYPE_ASIO};
  RecordingListener listener_;
  std::shared_ptr<NetworkChannel> channel_;
};

// The same cases over plain TCP and over TLS.
class WebSocketTransportTest : public WebSocketChannelTest,
                               public testing::WithParamInterface<bool> {
 protected:
  bool secure() const { return GetParam(); }
  // Hides the static function of the base fixture, so that a TEST_P body gets the options for its
  // own transport without naming it.
  WebSocketHost::Options hostOptions() const { return WebSocketChannelTest::hostOptions(secure()); }
  proto::ConnectionConfig configFor(const WebSocketHost& host) const {
    // A name rather than an address literal, so the TLS runs take the branch of doHandshake() that
    // checks a host name and sends server name indication.
    return test::hostConfig("localhost", host.port(), secure());
  }
};

INSTANTIATE_TEST_SUITE_P(Transports,
                         WebSocketTransportTest,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Names the runs, so that a failure shows /Plain or /Tls instead of /0
                           // or /1.
                           return info.param ? "Tls" : "Plain";
                         });

// Follows one connection from the first event to the close. The order matters: the counters are
// checked before resume() so that the later totals can be exact.
TEST_P(WebSocketTransportTest, RegistersThenExchangesMessagesAndCloses) {
  WebSocketHost::Options options = hostOptions();
  options.sendCount = 3;
  options.sendSize = 1000;
  WebSocketHost host(options);
  LogCapture log;

  start(configFor(host));
  ASSERT_TRUE(runUntilEvents(3)) << host.errors();
  const std::vector<WebSocketHost::Sent> sent = host.sent();
  ASSERT_FALSE(sent.empty());
  // The host's first sent message is its registration response. Connected comes before it because
  // handleConnect() reports that state as soon as the request is written.
  EXPECT_EQ(listener_.events,
            (std::vector<std::string>{"connecting", "connected",
                                      "message:" + std::to_string(sent[0].bytes.size())}));
  EXPECT_EQ(text(listener_.messages.at(0)), sent[0].bytes);
  EXPECT_TRUE(channel_->isConnected());

  // The upgrade: the standard request for "/rm", the host name without the port.
  const std::vector<WebSocketHost::Upgrade> upgrades = host.upgrades();
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].path, "/rm");
  EXPECT_EQ(upgrades[0].header("Host"), "localhost");
  std::vector<std::string> names;
  for (const auto& [name, value] : upgrades[0].headers)
    names.push_back(name);
  std::sort(names.begin(), names.end());
  // Compared as a sorted list, so header order is irrelevant but an additional header fails the
  // test. User-Agent is absent because the channel's decorator erases it.
  EXPECT_EQ(names, (std::vector<std::string>{"Connection", "Host", "Sec-WebSocket-Key",
                                             "Sec-WebSocket-Version", "Upgrade"}));

  // The registration request is the first message, as the configuration holds it.
  ASSERT_TRUE(host.waitForMessages(1));
  const WebSocketHost::Message first = host.messages().at(0);
  EXPECT_EQ(first.bytes, text(serialize(channel_->config().request())));
  ASSERT_TRUE(first.request && first.request->parsed);
  EXPECT_EQ(first.request->id, test::testRequest().id());

  // Nothing is read before resume(); the registration exchange is not counted.
  test::runLoopFor(loop_, 100ms);
  EXPECT_EQ(listener_.messages.size(), 1u);
  // handleConnect() reads and writes the registration messages without calling addRxBytes() or
  // addTxBytes(); only the two loops count.
  EXPECT_EQ(channel_->totalRx(), 0u);
  EXPECT_EQ(channel_->totalTx(), 0u);
  // The results are dropped on purpose. These calls begin the sampling periods that the speed
  // checks after the transfer rely on.
  channel_->speedRx();
  channel_->speedTx();

  channel_->resume();
  // One registration response plus the host's three messages makes four.
  ASSERT_TRUE(runUntil([&] { return listener_.messages.size() == 4; }));
  for (size_t i = 1; i < 4; ++i)
    EXPECT_EQ(listener_.messages[i], pattern(1000));
  EXPECT_EQ(channel_->totalRx(), 3000u);

  channel_->send(std::vector<uint8_t>(10, 'a'));
  // 70000 bytes exceed the channel's 65536-byte write buffer, so this message needs more than one
  // fill. With auto_fragment off it must still reach the host as a single message. It also goes in
  // through the proxy object instead of the channel itself.
  channel_->proxy()->send(std::vector<uint8_t>(70000, 'b'));
  ASSERT_TRUE(runUntil([&] { return host.messages().size() >= 3; })) << host.errors();
  const std::vector<WebSocketHost::Message> messages = host.messages();
  EXPECT_EQ(messages[1].size, 10u);
  EXPECT_EQ(messages[2].size, 70000u);
  EXPECT_TRUE(messages[2].binary);
  // The host can hold a message before the channel's own write has completed on the loop, so the
  // written reports are awaited separately.
  ASSERT_TRUE(runUntil([&] { return listener_.written.size() == 2; }));
  // doWrite() adds the size before it calls onMessageWritten(), so after two reports the total is
  // exactly 10 + 70000.
  EXPECT_EQ(channel_->totalTx(), 70010u);

  // Traffic since the samples started gives a speed; an immediate second sample divides by
  // nothing.
  test::runLoopFor(loop_, 2ms);
  EXPECT_GT(channel_->speedRx(), 0);
  EXPECT_GT(channel_->speedTx(), 0);
  channel_->speedRx();

  channel_->disconnect();
  // Checked without running the loop: disconnect() reports the state itself, before the closing
  // handshake has taken place.
  EXPECT_EQ(listener_.events.back(), "disconnected:TERMINATION_REASON_NORMAL_CLOSURE");
  ASSERT_TRUE(runUntil([&] { return !host.closes().empty(); }));
  // 1000 is the WebSocket code for a normal closure, which doClose() sends.
  EXPECT_EQ(host.closes().at(0).code, 1000);
  // The pending read ends with an error because of the local close. onErrorOccurred() drops
  // operation_aborted, and drops the closed error once the state is Disconnected, so nothing more
  // may be heard during this time.
  test::runLoopFor(loop_, 100ms);
  // The seven are connecting, connected, the registration response, three host messages and one
  // disconnected.
  EXPECT_EQ(listener_.events.size(), 7u);

  const std::string lines = log.stop();
  EXPECT_TRUE(test::linesWith(lines, "Asio error").empty()) << lines;
  // The request's data is the application's and never logged.
  EXPECT_EQ(lines.find("carried data"), std::string::npos);
  EXPECT_EQ(lines.find(toHex(fromStdString("carried data"))), std::string::npos);
}

TEST_F(WebSocketChannelTest, UrlPathAndEmptyRequest) {
  WebSocketHost host(hostOptions(false));
  proto::ConnectionConfig config = test::hostConfig("127.0.0.1", host.port(), false);
  // An unset request serializes to zero bytes. The channel must still send it as a message, since
  // the host replies only after a registration message has arrived.
  config.clear_request();
  // Replaces the default "/rm". The query part must reach the host unchanged as part of the
  // request target.
  config.set_url_path("/x/y?z=1");
  start(config);
  ASSERT_TRUE(runUntilEvents(3)) << host.errors();

  EXPECT_EQ(host.upgrades().at(0).path, "/x/y?z=1");
  EXPECT_EQ(host.upgrades().at(0).header("Host"), "127.0.0.1");
  const WebSocketHost::Message first = host.messages().at(0);
  EXPECT_EQ(first.size, 0u);
  EXPECT_TRUE(first.binary);
}

TEST_F(WebSocketChannelTest, Ipv6LiteralInBracketsInTheHostHeader) {
  WebSocketHost host(hostOptions(false));
  if (!ipv6LoopbackAccepts(host.port()))
    GTEST_SKIP() << "no IPv6 loopback here";
  // The configuration holds the bare literal. hostHeader() adds the brackets, because the colons
  // of an IPv6 address would otherwise read as a port separator.
  start(test::hostConfig("::1", host.port(), false));
  ASSERT_TRUE(runUntilEvents(3)) << host.errors();
  EXPECT_EQ(host.upgrades().at(0).header("Host"), "[::1]");
}

TEST_F(WebSocketChannelTest, ConnectionRefused) {
  // The port is only probed and nothing is started on it, so the connection attempt meets no
  // listener.
  const uint16_t port = test_support::probeFreePort();
  LogCapture log;
  start(test::hostConfig("127.0.0.1", port, false));
  ASSERT_TRUE(runUntilDisconnected());
  EXPECT_EQ(listener_.events,
            (std::vector<std::string>{"connecting",
                                      "disconnected:TERMINATION_REASON_CONNECTION_REFUSED"}));

  const std::string lines = log.stop();
  const size_t failed = lines.find("E websocket_channel.cc");
  const size_t established = lines.find("Failed to establish a connection");
  // The number comes from the platform's ECONNREFUSED, because asioErrorText() prints the system's
  // own value.
  const std::string asio =
      "Asio error: Connection refused (system:" + std::to_string(ECONNREFUSED) + ")";
  const size_t error = lines.find(asio);
  const size_t terminated =
      lines.find("Connection terminated: TERMINATION_REASON_CONNECTION_REFUSED from: ");
  EXPECT_NE(failed, std::string::npos) << lines;
  // std::string::npos is the largest size_t, so a missing line would sort last. The two
  // comparisons together with the final check on the last position therefore prove that all three
  // lines are present and in order: onConnectFinished() logs first, then onErrorOccurred(), then
  // the termination.
  EXPECT_LT(established, error) << lines;
  EXPECT_LT(error, terminated) << lines;
  EXPECT_NE(terminated, std::string::npos) << lines;
}

TEST_F(WebSocketChannelTest, HostNameThatDoesNotResolve) {
  // The .invalid top-level domain is reserved and never resolves, so the attempt ends in the
  // lookup and the port plays no part.
  start(test::hostConfig("no-such-host.invalid", 443, false));
  ASSERT_TRUE(runUntilDisconnected());
  EXPECT_EQ(listener_.events,
            (std::vector<std::string>{"connecting",
                                      "disconnected:TERMINATION_REASON_SPECIFIED_HOST_NOT_FOUND"}));
}

TEST_P(WebSocketTransportTest, HostThatNeverAnswersTheUpgradeTimesOut) {
  WebSocketHost::Options options = hostOptions();
  options.mode = WebSocketHost::Mode::kUpgradeStall;
  WebSocketHost host(options);
  test::ScopedTimeouts timeouts(1s);
  LogCapture log;

  const auto begin = std::chrono::steady_clock::now();
  start(configFor(host));
  ASSERT_TRUE(runUntilDisconnected());
  // A loose bound for slow machines. It only has to show that the shortened limit of 1 s ended the
  // wait and not the usual one.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
  EXPECT_EQ(listener_.events, (std::vector<std::string>{
                                  "connecting", "disconnected:TERMINATION_REASON_SOCKET_TIMEOUT"}));
  // The host did receive the upgrade request, so the attempt stalled in that step and not in an
  // earlier one.
  EXPECT_EQ(host.upgrades().size(), 1u);

  const std::string lines = log.stop();
  const size_t handshake = lines.find("Handshake failed. ");
  EXPECT_NE(handshake, std::string::npos) << lines;
  EXPECT_LT(handshake, lines.find("Failed to establish a connection")) << lines;
}

TEST_P(WebSocketTransportTest, SilentRegistrationTimesOutAfterConnected) {
  WebSocketHost::Options options = hostOptions();
  // The host completes the upgrade but sends no registration response. Connected is reported
  // before the response is read, while connecting_ stays true until it arrives, so the connect
  // limit still applies after "connected".
  options.mode = WebSocketHost::Mode::kSilence;
  WebSocketHost host(options);
  test::ScopedTimeouts timeouts(1s);
  LogCapture log;

  start(configFor(host));
  ASSERT_TRUE(runUntilDisconnected());
  EXPECT_EQ(listener_.events,
            (std::vector<std::string>{"connecting", "connected",
                                      "disconnected:TERMINATION_REASON_SOCKET_TIMEOUT"}));
  EXPECT_EQ(test::linesWith(log.stop(), "Failed to read registration response. ").size(), 1u);
}

TEST_P(WebSocketTransportTest, HostClosingBeforeItsResponseEndsTheConnection) {
  WebSocketHost::Options options = hostOptions();
  options.mode = WebSocketHost::Mode::kClose;
  // The code does not influence the result. The read fails with the WebSocket's closed error, and
  // onErrorOccurred() reports REMOTE_HOST_CLOSED for it whatever code the host gave.
  options.closeCode = 1008;
  WebSocketHost host(options);

  start(configFor(host));
  ASSERT_TRUE(runUntilDisconnected());
  EXPECT_EQ(listener_.events,
            (std::vector<std::string>{"connecting", "connected",
                                      "disconnected:TERMINATION_REASON_REMOTE_HOST_CLOSED"}));
}

TEST_P(WebSocketTransportTest, HostEndingTheConnectionWhileReading) {
  struct Case {
    const char* name;
    WebSocketHost::Then then;
    bool reset;
  };
  // These endings arrive as different errors: a close frame as the WebSocket's closed error, a
  // plain TCP end as end of file, a cut TLS stream as stream_truncated and a reset as
  // connection_reset. The channel gives the same reason for all of them.
  const Case cases[] = {
      {"close frame", WebSocketHost::Then::kClose, false},
      {"TCP end", WebSocketHost::Then::kDrop, false},
      {"TCP reset", WebSocketHost::Then::kDrop, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebSocketHost::Options options = hostOptions();
    options.sendCount = 2;
    options.sendSize = 100;
    options.then = c.then;
    options.reset = c.reset;
    WebSocketHost host(options);

    listener_ = RecordingListener();
    start(configFor(host));
    ASSERT_TRUE(runUntilEvents(3)) << host.errors();
    channel_->resume();
    ASSERT_TRUE(runUntilDisconnected());
    EXPECT_EQ(listener_.events.back(), "disconnected:TERMINATION_REASON_REMOTE_HOST_CLOSED");
    // The reason must be readable from the channel as well as heard by the listener. std::get
    // throws if the state is anything but Disconnected.
    EXPECT_EQ(std::get<NetworkChannel::Disconnected>(channel_->state()).reason,
              proto::TERMINATION_REASON_REMOTE_HOST_CLOSED);
    // Nothing after the one report.
    const size_t count = listener_.events.size();
    // tearDown() also stops the write loop. This gives it time to end, and a second report from it
    // would raise the count.
    test::runLoopFor(loop_, 100ms);
    EXPECT_EQ(listener_.events.size(), count);
  }
}

TEST_P(WebSocketTransportTest, MessagesUpTo16MiB) {
  // The boundary and one byte beyond it: 16777216 bytes must arrive, 16777217 must not.
  const struct {
    size_t size;
    bool fits;
  } cases[] = {{kMaxMessage, true}, {kMaxMessage + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    WebSocketHost::Options options = hostOptions();
    options.sendCount = 1;
    options.sendSize = c.size;
    WebSocketHost host(options);

    listener_ = RecordingListener();
    start(configFor(host));
    ASSERT_TRUE(runUntilEvents(3)) << host.errors();
    channel_->resume();
    // Both outcomes add one event to the three of the registration: either the message or the
    // disconnect. The longer limit allows for moving 16 MiB through TLS.
    ASSERT_TRUE(runUntil([&] { return listener_.events.size() == 4; }, 60s));
    if (c.fits) {
      EXPECT_EQ(listener_.events.back(), "message:" + std::to_string(c.size));
      EXPECT_EQ(channel_->totalRx(), c.size);
      channel_->disconnect();
    } else {
      // The read fails on the size limit, an error that terminationReason() has no case for, so it
      // falls through to UNKNOWN.
      EXPECT_EQ(listener_.events.back(), "disconnected:TERMINATION_REASON_UNKNOWN");
      // The read throws before doRead() reaches addRxBytes(), so a refused message is not counted.
      EXPECT_EQ(channel_->totalRx(), 0u);
    }
  }
}

TEST_F(WebSocketChannelTest, BadCertificatesNeverConnect) {
  const test_support::TestCertificates& certificates = test::trustedCertificates();
  struct Case {
    const char* name;
    std::string cert;
    std::string key;
    const char* address;
  };
  // Self-signed and wrong-name certificates are tried with a name and with an address, because
  // doHandshake() sets the expected identity through a different OpenSSL call for each. The
  // expired one is tried with the name only.
  const Case cases[] = {
      {"self-signed", certificates.selfSignedCert(), certificates.selfSignedKey(), "localhost"},
      {"self-signed, address", certificates.selfSignedCert(), certificates.selfSignedKey(),
       "127.0.0.1"},
      {"other name", certificates.otherNameCert(), certificates.otherNameKey(), "localhost"},
      {"other name, address", certificates.otherNameCert(), certificates.otherNameKey(),
       "127.0.0.1"},
      {"expired", certificates.expiredCert(), certificates.expiredKey(), "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebSocketHost::Options options;
    options.tlsCert = c.cert;
    options.tlsKey = c.key;
    WebSocketHost host(options);
    LogCapture log;

    listener_ = RecordingListener();
    start(test::hostConfig(c.address, host.port(), true));
    ASSERT_TRUE(runUntilDisconnected());
    // Verification errors belong to the SSL category, and terminationReason() recognises none of
    // them, so the listener hears UNKNOWN. The log is where the cause can be seen.
    EXPECT_EQ(listener_.events,
              (std::vector<std::string>{"connecting", "disconnected:TERMINATION_REASON_UNKNOWN"}));
    // The TLS handshake fails before the upgrade is sent, so the host must not have seen the
    // registration or even the request path.
    EXPECT_TRUE(host.upgrades().empty());
    const std::vector<std::string> lines = test::linesWith(log.stop(), "SSL Handshake failed: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("certificate verify failed"), std::string::npos) << lines[0];
  }
}

TEST_F(WebSocketChannelTest, TrustedCertificateForAnAddress) {
  // The counterpart of the address cases above, which must all fail. For a literal the channel
  // compares with the certificate's IP address entries, and it sends no server name indication.
  WebSocketHost host(hostOptions(true));
  start(test::hostConfig("127.0.0.1", host.port(), true));
  ASSERT_TRUE(runUntilEvents(3)) << host.errors();
  EXPECT_EQ(listener_.events[1], "connected");
}

TEST_F(WebSocketChannelTest, TlsContextIsStrict) {
  SSL_CTX* context = sslContext().native_handle();
  // Both calls must give the same object, since the settings checked below count only if the
  // channels use this context as well.
  EXPECT_EQ(&sslContext(), &sslContext());
  EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
  EXPECT_NE(SSL_CTX_get_options(context) & SSL_OP_NO_TLSv1, 0u);
  EXPECT_NE(SSL_CTX_get_options(context) & SSL_OP_NO_TLSv1_1, 0u);
  EXPECT_NE(SSL_CTX_get_verify_mode(context) & SSL_VERIFY_PEER, 0);
}

// What the configuration could inject into the requests is refused before any I/O.
TEST_F(WebSocketChannelTest, UnsafeConfigurationsFailBeforeConnecting) {
  // A real host listens during these cases, so that a configuration which slipped through would
  // leave an upgrade behind.
  WebSocketHost host(hostOptions(false));
  const uint16_t port = host.port();
  struct Case {
    const char* name;
    std::string address;
    uint32_t port;
    // No value leaves the URL path unset, which selects the default; an empty string sets it to
    // empty, which has to be refused.
    std::optional<std::string> path;
    const char* log;
    // With a proxy of this type on |proxy_address|:|proxy_port|.
    std::optional<proto::ProxyInfo::ProxyType> proxy = {};
    std::string proxy_address = "127.0.0.1";
    uint32_t proxy_port = 0;
  };
  // The NUL case passes an explicit length, 9 + 1 + 1 = 11, because a plain C string would end at
  // the NUL and become the valid name localhost. The two large ports add 65536 to the real one:
  // 40000 would become 105536, whose low 16 bits are 40000 again.
  const Case cases[] = {
      // The system's lookup takes no name for the local machine.
      {"empty address", "", port, {}, "Invalid server address"},
      {"empty address behind a proxy",
       "",
       port,
       {},
       "Invalid server address",
       proto::ProxyInfo::SOCKS,
       "127.0.0.1",
       port},
      {"empty HTTP proxy address",
       "localhost",
       port,
       {},
       "Invalid proxy address",
       proto::ProxyInfo::HTTP,
       "",
       port},
      {"empty SOCKS proxy address",
       "localhost",
       port,
       {},
       "Invalid proxy address",
       proto::ProxyInfo::SOCKS,
       "",
       port},
      {"CR LF in the address", "localhost\r\nX-Injected: 1", port, {}, "Invalid server address"},
      {"LF in the address", "localhost\nx", port, {}, "Invalid server address"},
      {"NUL in the address", std::string("localhost\0x", 11), port, {}, "Invalid server address"},
      {"space in the address", "local host", port, {}, "Invalid server address"},
      {"tab in the address", "localhost\t", port, {}, "Invalid server address"},
      {"DEL in the address", "localhost\x7f", port, {}, "Invalid server address"},
      {"CR LF in the path", "localhost", port, "/rm\r\nX-Injected: 1", "Invalid URL path"},
      {"space in the path", "localhost", port, "/rm HTTP/1.1", "Invalid URL path"},
      {"control in the path", "localhost", port, "/rm\x01", "Invalid URL path"},
      {"relative path", "localhost", port, "rm", "Invalid URL path"},
      {"empty path", "localhost", port, "", "Invalid URL path"},
      {"port 0", "localhost", 0, {}, "Invalid server port"},
      {"proxy port beyond 16 bits",
       "localhost",
       port,
       {},
       "Invalid proxy port",
       proto::ProxyInfo::SOCKS,
       "127.0.0.1",
       port + 65536u},
      // Truncated to 16 bits it would reach the host.
      {"port beyond 16 bits", "localhost", port + 65536u, {}, "Invalid server port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The port is set on the message afterwards, as some cases need a value above 65535.
    proto::ConnectionConfig config = test::hostConfig(c.address, 0, false);
    config.set_server_port(c.port);
    if (c.path)
      config.set_url_path(*c.path);
    if (c.proxy) {
      config.mutable_proxy_info()->set_proxy_type(*c.proxy);
      config.mutable_proxy_info()->set_proxy_address(c.proxy_address);
      config.mutable_proxy_info()->set_proxy_port(c.proxy_port);
    }
    LogCapture log;

    listener_ = RecordingListener();
    start(config);
    ASSERT_TRUE(runUntilDisconnected());
    // "connecting" is heard even here, because validateConfig() runs inside the coroutine, after
    // connect() has reported that state. Its std::invalid_argument reaches onConnectFinished(),
    // which logs the text and reports UNKNOWN.
    EXPECT_EQ(listener_.events,
              (std::vector<std::string>{"connecting", "disconnected:TERMINATION_REASON_UNKNOWN"}));
    const std::string lines = log.stop();
    EXPECT_EQ(test::linesWith(lines, "Failed to establish a connection").size(), 1u) << lines;
    EXPECT_EQ(test::linesWith(lines, c.log).size(), 1u) << lines;
  }
  // Checked once for all cases, after some time in which a stray connection could still arrive.
  test::runLoopFor(loop_, 100ms);
  EXPECT_TRUE(host.upgrades().empty());
}

TEST_F(WebSocketChannelTest, DisconnectCancelsTheConnectSequence) {
  struct Case {
    const char* name;
    WebSocketHost::Mode mode;
    const char* state_before;  // What the listener has heard when the test disconnects.
  };
  const Case cases[] = {
      {"during the upgrade", WebSocketHost::Mode::kUpgradeStall, "connecting"},
      {"waiting for the registration response", WebSocketHost::Mode::kSilence, "connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebSocketHost::Options options = hostOptions(false);
    options.mode = c.mode;
    WebSocketHost host(options);
    LogCapture log;

    listener_ = RecordingListener();
    start(test::hostConfig("localhost", host.port(), false));
    // The listener's last event alone does not say which step is pending. The host must also have
    // seen the upgrade and, in the silent mode, the registration message; only then is the
    // sequence waiting for the reply that never comes.
    ASSERT_TRUE(runUntil([&] {
      return listener_.events.back() == c.state_before && !host.upgrades().empty() &&
             (c.mode != WebSocketHost::Mode::kSilence || !host.messages().empty());
    }));

    // The product's 30-second limit applies; the sequence must end long before it.
    const auto begin = std::chrono::steady_clock::now();
    channel_->disconnect();
    EXPECT_EQ(listener_.events.back(), "disconnected:TERMINATION_REASON_NORMAL_CLOSURE");
    // The connect coroutine's completion handler owns a shared pointer to the channel. Once the
    // test's own reference is gone, expiry shows that the coroutine has ended.
    std::weak_ptr<NetworkChannel> weak = channel_;
    channel_.reset();
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);

    const std::string lines = log.stop();
    // A cancellation by the owner is no failure: onConnectFinished() returns before it logs the
    // error.
    EXPECT_TRUE(test::linesWith(lines, "Failed to establish a connection").empty()) << lines;
    EXPECT_EQ(test::linesWith(lines, "Network state changed: disconnected").size(), 1u) << lines;
    // Only this mode has finished the upgrade, so only here is the host expected to record the end
    // of a WebSocket connection.
    if (c.mode == WebSocketHost::Mode::kSilence) {
      ASSERT_TRUE(runUntil([&] { return !host.closes().empty(); }, 10s));
    }
  }
}

// The owner disconnects and drops the channel while hearing Connected, inside the connect
// sequence: the sequence ends at once and the channel goes with it.
TEST_F(WebSocketChannelTest, DisconnectFromTheConnectedReport) {
  WebSocketHost::Options options = hostOptions(false);
  options.mode = WebSocketHost::Mode::kSilence;
  WebSocketHost host(options);

  std::weak_ptr<NetworkChannel> weak;
  // Runs inside setState(Connected), in the middle of handleConnect(). disconnect() reports a
  // state too and so calls this function again; the check for Connected makes that inner call
  // return at once.
  listener_.on_state = [&](const NetworkChannel::State& state) {
    if (!std::holds_alternative<NetworkChannel::Connected>(state))
      return;
    channel_->disconnect();
    weak = channel_;
    // Only the test's reference goes here. The completion handler keeps the channel alive, so the
    // coroutine can return into it and stop at its next throwIfConnectCancelled().
    channel_.reset();
  };
  start(test::hostConfig("localhost", host.port(), false));
  ASSERT_TRUE(runUntil([&] { return listener_.disconnected(); }));
  ASSERT_TRUE(runUntil([&] { return weak.expired(); }, 10s));
  test::runLoopFor(loop_, 50ms);
  EXPECT_EQ(listener_.events,
            (std::vector<std::string>{"connecting", "connected",
                                      "disconnected:TERMINATION_REASON_NORMAL_CLOSURE"}));
  ASSERT_TRUE(runUntil([&] { return !host.closes().empty(); }, 10s));
}

// The owner disconnects in the same task as connect() or resume(), before their coroutines have
// begun to run: the coroutines see it when they begin, and the channel ends quietly.
TEST_F(WebSocketChannelTest, DisconnectBeforeTheCoroutinesBegin) {
  WebSocketHost host(hostOptions(false));
  {
    SCOPED_TRACE("connect");
    LogCapture log;
    start(test::hostConfig("localhost", host.port(), false));
    // The loop has not run since start(), so connect_started_ is still false. doDisconnect() then
    // only sets connect_cancelled_by_owner_, and handleConnect() throws on it before the first
    // network step.
    channel_->disconnect();
    EXPECT_EQ(
        listener_.events,
        (std::vector<std::string>{"connecting", "disconnected:TERMINATION_REASON_NORMAL_CLOSURE"}));
    std::weak_ptr<NetworkChannel> weak = channel_;
    channel_.reset();
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }, 10s));
    const std::string lines = log.stop();
    EXPECT_TRUE(test::linesWith(lines, "Failed to establish a connection").empty()) << lines;
  }
  {
    SCOPED_TRACE("resume");
    listener_ = RecordingListener();
    start(test::hostConfig("localhost", host.port(), false));
    ASSERT_TRUE(runUntilEvents(3)) << host.errors();
    channel_->resume();
    // write_loop_started_ is still false here, so the writer gets no cancellation. doWrite() finds
    // writer_stopped_ set when it begins and leaves its loop, while doClose() still performs a
    // normal close.
    channel_->disconnect();
    ASSERT_TRUE(runUntil([&] { return !host.closes().empty(); })) << host.errors();
    EXPECT_EQ(host.closes().at(0).code, 1000);
  }
}

// A listener that throws on a host message ends the connection as a socket error does: the
// host sees it closed, nothing more is written, and the channel goes when its owner lets go.
TEST_F(WebSocketChannelTest, ListenerThrowingOnAHostMessageTearsTheConnectionDown) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* log;
  };
  // One type derived from std::exception and one that is not, to reach both of the general
  // handlers in spawnHandler().
  const Case cases[] = {
      {"standard exception", [] { throw std::runtime_error("listener failed"); },
       "Caught std::exception: listener failed in: doRead"},
      {"other exception", [] { throw 42; }, "Caught unknown error in: doRead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebSocketHost::Options options = hostOptions(false);
    options.sendCount = 3;
    options.sendSize = 10;
    WebSocketHost host(options);
    LogCapture log;

    listener_ = RecordingListener();
    start(test::hostConfig("localhost", host.port(), false));
    ASSERT_TRUE(runUntilEvents(3)) << host.errors();
    listener_.on_message = [&](const std::vector<uint8_t>&) {
      // The registration response and two host messages went well.
      if (listener_.messages.size() == 3)
        c.fail();
    };
    // The callback is installed only after the registration, and the loop has not run since, so
    // the throw can come only from doRead().
    channel_->resume();
    channel_->send(std::vector<uint8_t>(4, 'a'));
    ASSERT_TRUE(runUntilDisconnected());
    EXPECT_EQ(listener_.events.back(), "disconnected:TERMINATION_REASON_UNKNOWN");
    // The listener records a message before its callback throws, so the third entry is the one
    // that failed. The host's last message would be the fourth, and doRead() has ended before it.
    EXPECT_EQ(listener_.messages.size(), 3u);

    // Closed while the owner still holds the channel.
    ASSERT_TRUE(host.waitForCloses(1, 10s)) << host.errors();
    // Counted after the close, because the four bytes sent earlier may or may not have reached the
    // host by then. From here on the number must not change.
    const size_t received = host.messages().size();
    // Tries both ways into the write queue, the channel's own send() and the proxy's. Neither may
    // reach the host after tearDown().
    for (int i = 0; i < 5; ++i) {
      channel_->send(std::vector<uint8_t>(8, 'b'));
      channel_->proxy()->send(std::vector<uint8_t>(8, 'c'));
    }
    test::runLoopFor(loop_, 200ms);
    EXPECT_EQ(host.messages().size(), received);

    std::weak_ptr<NetworkChannel> weak = channel_;
    channel_.reset();
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }, 10s));
    EXPECT_EQ(test::linesWith(log.stop(), c.log).size(), 1u);
  }
}

// The same for a listener that throws on the registration response, inside the connect sequence.
TEST_F(WebSocketChannelTest, ListenerThrowingOnTheRegistrationResponseClosesTheConnection) {
  WebSocketHost host(hostOptions(false));
  LogCapture log;
  // The response is delivered at the end of handleConnect(), so this exception goes to
  // onConnectFinished() and not to the handler of the read loop.
  listener_.on_message = [](const std::vector<uint8_t>&) {
    throw std::runtime_error("response refused");
  };
  start(test::hostConfig("localhost", host.port(), false));
  ASSERT_TRUE(runUntilDisconnected());
  // Connecting, connected, the response that made the listener throw, and the disconnect.
  ASSERT_EQ(listener_.events.size(), 4u);
  EXPECT_EQ(listener_.events[1], "connected");
  EXPECT_EQ(listener_.events[3], "disconnected:TERMINATION_REASON_UNKNOWN");

  ASSERT_TRUE(host.waitForCloses(1, 10s)) << host.errors();
  const size_t received = host.messages().size();
  channel_->send(std::vector<uint8_t>(8, 'b'));
  channel_->proxy()->send(std::vector<uint8_t>(8, 'c'));
  // Even a resume() after the failure must not bring the queued messages to the host.
  channel_->resume();
  test::runLoopFor(loop_, 200ms);
  EXPECT_EQ(host.messages().size(), received);

  std::weak_ptr<NetworkChannel> weak = channel_;
  channel_.reset();
  ASSERT_TRUE(runUntil([&] { return weak.expired(); }, 10s));
  const std::string lines = log.stop();
  const size_t failed = lines.find("Failed to establish a connection");
  EXPECT_NE(failed, std::string::npos) << lines;
  EXPECT_LT(failed, lines.find("response refused")) << lines;
}

TEST_F(WebSocketChannelTest, PauseStopsReadingUntilResumed) {
  WebSocketHost::Options options = hostOptions(false);
  options.sendCount = 3;
  options.sendSize = 10;
  WebSocketHost host(options);
  start(test::hostConfig("localhost", host.port(), false));
  ASSERT_TRUE(runUntilEvents(3)) << host.errors();

  // The second message is the first one after the registration response. doRead() looks at the
  // read state after each callback and returns when it is paused, leaving the other two messages
  // unread. The condition holds once, so the resumed loop is not paused again.
  listener_.on_message = [this](const std::vector<uint8_t>&) {
    if (listener_.messages.size() == 2)
      channel_->pause();
  };
  channel_->resume();
  ASSERT_TRUE(runUntil([&] { return listener_.messages.size() == 2; }));
  test::runLoopFor(loop_, 200ms);
  EXPECT_EQ(listener_.messages.size(), 2u);
  EXPECT_TRUE(channel_->isPaused());

  // Writing goes on while reading is paused, and resuming starts no second writer.
  channel_->send(std::vector<uint8_t>(3, 'w'));
  // The first call restarts the read loop, while the writer is still running. The second finds
  // both running flags set and must start nothing.
  channel_->resume();
  channel_->resume();
  ASSERT_TRUE(runUntil([&] { return listener_.messages.size() == 4; }));
  // The registration request and the three bytes make two. The extra time below would reveal a
  // duplicate from a second writer.
  ASSERT_TRUE(runUntil([&] { return host.messages().size() == 2; }));
  test::runLoopFor(loop_, 100ms);
  EXPECT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(listener_.written, (std::vector<size_t>{0}));
  EXPECT_FALSE(channel_->isPaused());
}

TEST_F(WebSocketChannelTest, DirectProxyTypeConnectsDirectly) {
  WebSocketHost host(hostOptions(false));
  proto::ConnectionConfig config = test::hostConfig("localhost", host.port(), false);
  // No proxy address or port is set. validateConfig() returns early for DIRECT, so their absence
  // must not be an error.
  config.mutable_proxy_info()->set_proxy_type(proto::ProxyInfo::DIRECT);
  start(config);
  ASSERT_TRUE(runUntilEvents(3)) << host.errors();
  EXPECT_EQ(listener_.events[1], "connected");
}

// The name whose lookups a test holds.
constexpr char kStalledHost[] = "stalled.wvn.test";

// Lookups of kStalledHost wait until the test releases them (8 s at most) and then answer for
// 127.0.0.1; every other name goes to the system, as the channel's own lookups do.
class HeldLookups {
 public:
  HeldLookups() {
    // The state is shared by the whole process, so the counters and the release flag of an earlier
    // test are cleared before the lookup function is installed.
    State& held = state();
    {
      std::lock_guard lock(held.lock);
      held.released = false;
      held.entered = 0;
      held.finished = 0;
    }
    BaseConnection::setLookupFunctionForTesting(&lookup);
  }
  ~HeldLookups() {
    release();
    // Lookups that have entered still use the shared state, and a late one would disturb the next
    // test's counters. Ten seconds is more than the 8 s for which a lookup can be held.
    waitForFinished(entered(), 10s);
    BaseConnection::setLookupFunctionForTesting(nullptr);
  }

  HeldLookups(const HeldLookups&) = delete;
  HeldLookups& operator=(const HeldLookups&) = delete;

  // The flag changes under the lock, so a lookup that is just about to wait cannot miss the
  // notification.
  void release() {
    std::lock_guard lock(state().lock);
    state().released = true;
    state().changed.notify_all();
  }
  int entered() const {
    std::lock_guard lock(state().lock);
    return state().entered;
  }
  int finished() const {
    std::lock_guard lock(state().lock);
    return state().finished;
  }
  bool waitForEntered(int count, std::chrono::milliseconds timeout = 10s) const {
    std::unique_lock lock(state().lock);
    return state().changed.wait_for(lock, timeout, [&] { return state().entered >= count; });
  }
  // Blocks the calling thread without running a message loop. That works because a lookup finishes
  // on its own thread.
  bool waitForFinished(int count, std::chrono::milliseconds timeout = 10s) const {
    std::unique_lock lock(state().lock);
    return state().changed.wait_for(lock, timeout, [&] { return state().finished >= count; });
  }

 private:
  // The lock guards the flag and both counters. One condition variable serves the held lookups and
  // the waiting test alike, hence notify_all() at each change. Only lookups of kStalledHost are
  // counted.
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int entered = 0;
    int finished = 0;
  };

  // Never destroyed: a lookup thread may still run when the process ends.
  static State& state() {
    static State* const held = new State;
    return *held;
  }

  // Has the signature of getaddrinfo() and is static, because it is installed as a plain function
  // pointer; it therefore finds its data through state().
  static int lookup(const char* host,
                    const char* service,
                    const addrinfo* hints,
                    addrinfo** result) {
    // The null check comes first because a string_view cannot be made from a null pointer. Other
    // names skip the counters and the lock, so they are never held up.
    if (!host || std::string_view(host) != kStalledHost)
      return ::getaddrinfo(host, service, hints, result);
    State& held = state();
    {
      std::unique_lock lock(held.lock);
      ++held.entered;
      held.changed.notify_all();
      // wait_for() gives up the lock while it waits, so entered() and release() can proceed. Its
      // result is ignored: after 8 s the lookup goes on just as if it had been released.
      held.changed.wait_for(lock, 8s, [&] { return held.released; });
    }
    const int code = ::getaddrinfo("127.0.0.1", service, hints, result);
    // Counted before the function returns, so finished() does not yet mean that the calling thread
    // has ended. The tests therefore watch the thread count as well.
    std::lock_guard lock(held.lock);
    ++held.finished;
    held.changed.notify_all();
    return code;
  }
};

// The threads of the process.
size_t threadCount() {
  size_t count = 0;
  // On Linux this directory has one entry for each thread of the process.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// A lookup that does not come back ends the connect sequence at its limit, and holds up no other
// channel's lookup; its late result goes nowhere.
TEST_F(WebSocketChannelTest, StalledLookupEndsAtTheLimitAndHoldsNoOtherLookup) {
  WebSocketHost host(hostOptions(false));
  test::ScopedTimeouts timeouts(2s);
  // Created before the channels, so that their first lookup already goes through the replacement.
  HeldLookups held;
  LogCapture log;

  const auto begin = std::chrono::steady_clock::now();
  start(test::hostConfig(kStalledHost, host.port(), false));
  RecordingListener other;
  std::shared_ptr<NetworkChannel> second =
      NetworkChannel::create(test::hostConfig("localhost", host.port(), false));
  second->connect(&other);

  // Both outcomes are awaited together: the stalled channel must reach its limit, and the other
  // must complete its registration while the first lookup is still held.
  ASSERT_TRUE(runUntil([&] { return listener_.disconnected() && other.events.size() >= 3; }))
      << host.errors();
  // The limit is 2 s and the lookup is held for 8 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 6s);
  EXPECT_EQ(listener_.events, (std::vector<std::string>{
                                  "connecting", "disconnected:TERMINATION_REASON_SOCKET_TIMEOUT"}));
  EXPECT_EQ(other.events[1], "connected");
  // The second channel asked for localhost, which passes straight to the system and is not
  // counted.
  EXPECT_EQ(held.entered(), 1);
  EXPECT_EQ(held.finished(), 0);

  // Nothing waits for the lookup: the channel goes while it is still held.
  std::weak_ptr<NetworkChannel> weak = channel_;
  channel_.reset();
  ASSERT_TRUE(runUntil([&] { return weak.expired(); }, 10s));
  EXPECT_EQ(held.finished(), 0);

  // Taken while the held lookup's thread is still alive. A lower count after the release shows
  // that this thread has ended and not merely produced its answer.
  const size_t threads = threadCount();
  held.release();
  ASSERT_TRUE(held.waitForFinished(1));
  ASSERT_TRUE(runUntil([&] { return threadCount() < threads; }, 10s));
  // The loop keeps running after the thread has gone, so a late result posted to it would be
  // handled before the events are counted.
  test::runLoopFor(loop_, 100ms);
  EXPECT_EQ(listener_.events.size(), 2u);
  EXPECT_EQ(other.events.size(), 3u);
  second->disconnect();

  const std::string lines = log.stop();
  EXPECT_EQ(test::linesWith(lines, "Failed to establish a connection").size(), 1u) << lines;
  EXPECT_TRUE(test::linesWith(lines, "Resolve failed").empty()) << lines;
}

// The owner closes the channel during a held lookup and its I/O context goes too before the
// lookup comes back: the sequence ends at once, and the late result touches neither.
TEST(WebSocketLookupTest, OwnerCloseDuringAStalledLookupEndsAtOnce) {
  // The lookups and the listener are declared outside the inner block, so both outlive the loop
  // and the channel.
  HeldLookups held;
  RecordingListener listener;
  {
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    std::shared_ptr<NetworkChannel> channel =
        NetworkChannel::create(test::hostConfig(kStalledHost, 443, false));
    channel->connect(&listener);
    // The lookup has to be inside the replacement before the disconnect; otherwise the test would
    // cover only a cancellation before the lookup began.
    ASSERT_TRUE(test::runLoopUntil(loop, [&] { return held.entered() == 1; }));

    const auto begin = std::chrono::steady_clock::now();
    channel->disconnect();
    std::weak_ptr<NetworkChannel> weak = channel;
    channel.reset();
    ASSERT_TRUE(test::runLoopUntil(
        loop, [&] { return weak.expired(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 6s);
    // Still held, so the channel went without waiting for the answer. The loop is destroyed at the
    // end of this block in the same situation.
    EXPECT_EQ(held.finished(), 0);
  }

  const size_t threads = threadCount();
  held.release();
  ASSERT_TRUE(held.waitForFinished(1));
  // Polls without a loop, since the only one is already destroyed.
  ASSERT_TRUE(test_support::waitUntil([&] { return threadCount() < threads; }, 10s));
  EXPECT_EQ(listener.events, (std::vector<std::string>{
                                 "connecting", "disconnected:TERMINATION_REASON_NORMAL_CLOSURE"}));
}

// Every connector through the real proxies to the plain and the TLS host.
class WebSocketProxyTest : public WebSocketTransportTest {
 protected:
  // The host's configuration, reached through the proxy of |type| on 127.0.0.1:|proxy_port|.
  proto::ConnectionConfig configThrough(const WebSocketHost& host,
                                        proto::ProxyInfo::ProxyType type,
                                        uint16_t proxy_port,
                                        const std::string& login,
                                        const std::string& password) {
    // Address and port of the target stay those of the host; only the route changes. Host header
    // and certificate checks therefore apply to "localhost" as in a direct connection.
    proto::ConnectionConfig config = configFor(host);
    proto::ProxyInfo* proxy = config.mutable_proxy_info();
    proxy->set_proxy_type(type);
    proxy->set_proxy_address("127.0.0.1");
    proxy->set_proxy_port(proxy_port);
    proxy->set_proxy_login(login);
    proxy->set_proxy_password(password);
    return config;
  }

  // Registers, sends one message and closes through the proxy. It uses a new host for each call,
  // so upgrades, messages and closes are counted from zero. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  void expectRegistersThrough(proto::ProxyInfo::ProxyType type,
                              uint16_t proxy_port,
                              const std::string& login,
                              const std::string& password) {
    WebSocketHost host(hostOptions());
    const proto::ConnectionConfig config = configThrough(host, type, proxy_port, login, password);
    LogCapture log;

    listener_ = RecordingListener();
    start(config);
    ASSERT_TRUE(runUntilEvents(3)) << host.errors();
    EXPECT_EQ(listener_.events[1], "connected");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The size after the colon is left open.
    EXPECT_EQ(listener_.events[2].rfind("message:", 0), 0u);
    EXPECT_EQ(host.upgrades().at(0).header("Host"), "localhost");

    channel_->resume();
    channel_->send(std::vector<uint8_t>(5000, 'p'));
    // The registration request is message 0, so the 5000 bytes are message 1.
    ASSERT_TRUE(runUntil([&] { return host.messages().size() >= 2; })) << host.errors();
    EXPECT_EQ(host.messages().at(1).size, 5000u);
    channel_->disconnect();
    ASSERT_TRUE(runUntil([&] { return !host.closes().empty(); }));
    EXPECT_EQ(host.closes().at(0).code, 1000);
    // Searching for an empty string succeeds at position 0, so without this condition the check
    // would fail for every proxy used without a password.
    if (!password.empty()) {
      const std::string lines = log.stop();
      EXPECT_EQ(lines.find(password), std::string::npos) << lines;
    }
  }

  void expectFailsThrough(proto::ProxyInfo::ProxyType type,
                          uint16_t proxy_port,
                          const std::string& login,
                          const std::string& password,
                          const std::string& reason) {
    // The host is running and reachable, so an empty list of upgrades shows that the proxy's
    // refusal stopped the attempt and that the channel did not fall back to a direct connection.
    WebSocketHost host(hostOptions());
    const proto::ConnectionConfig config = configThrough(host, type, proxy_port, login, password);

    listener_ = RecordingListener();
    start(config);
    ASSERT_TRUE(runUntilDisconnected());
    EXPECT_EQ(listener_.events, (std::vector<std::string>{"connecting", "disconnected:" + reason}));
    EXPECT_TRUE(host.upgrades().empty());
  }
};

// A derived fixture forms a test suite of its own, so it needs its own instantiation although it
// inherits the parameter.
INSTANTIATE_TEST_SUITE_P(Transports,
                         WebSocketProxyTest,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tls" : "Plain";
                         });

TEST_P(WebSocketProxyTest, Tinyproxy) {
  test_support::TinyproxyLauncher proxy({"alice", "tiny-secret"});
  expectRegistersThrough(proto::ProxyInfo::HTTP, proxy.port(), "alice", "tiny-secret");
}

TEST_P(WebSocketProxyTest, Squid) {
  // One proxy serves the accepted and both refused logins, so the credentials alone make the
  // difference.
  test_support::SquidLauncher proxy({"alice", "squid-secret"});
  expectRegistersThrough(proto::ProxyInfo::HTTP, proxy.port(), "alice", "squid-secret");
  // Its refusal (407) ends the attempt as a time-out.
  expectFailsThrough(proto::ProxyInfo::HTTP, proxy.port(), "alice", "wrong",
                     "TERMINATION_REASON_SOCKET_TIMEOUT");
  expectFailsThrough(proto::ProxyInfo::HTTP, proxy.port(), "", "",
                     "TERMINATION_REASON_SOCKET_TIMEOUT");
}

TEST_P(WebSocketProxyTest, Microsocks) {
  {
    // The block ends the proxy without a login before the one that demands it starts.
    test_support::MicrosocksLauncher proxy;
    expectRegistersThrough(proto::ProxyInfo::SOCKS, proxy.port(), "", "");
  }
  test_support::MicrosocksLauncher proxy({"bob", "socks-secret"});
  expectRegistersThrough(proto::ProxyInfo::SOCKS, proxy.port(), "bob", "socks-secret");
  // SOCKS failures end as UNKNOWN.
  expectFailsThrough(proto::ProxyInfo::SOCKS, proxy.port(), "bob", "wrong",
                     "TERMINATION_REASON_UNKNOWN");
}

TEST_P(WebSocketProxyTest, Dante) {
  test_support::DanteLauncher proxy;
  expectRegistersThrough(proto::ProxyInfo::SOCKS, proxy.port(), "", "");
}

TEST_P(WebSocketProxyTest, UndeclaredProxyTypeGoesToSocks) {
  test_support::DanteLauncher proxy;
  // The value 7 stands for a type the code does not name. validateConfig() makes an exception only
  // for DIRECT, so the proxy's address and port are still required, and the connection must go
  // through the SOCKS proxy.
  expectRegistersThrough(static_cast<proto::ProxyInfo::ProxyType>(7), proxy.port(), "", "");
}

}  // namespace
}  // namespace base
